#pragma once
// Where the application keeps its files: the data root (Config "data_root", else
// $XDG_DATA_HOME/zorvik, else ~/.local/share/zorvik) and the folders the phone platform would
// give it below that, plus a private temporary folder per process. Folders are made on first ask.
// isPlainFileName() is the gate for any file name that comes from outside.
#include <string>

namespace base {

class Paths {
public:
    static std::string dataRoot();
    static std::string applicationSupport();  // <root>/Library/Application Support
    static std::string documents();           // <root>/Documents
    static std::string caches();              // <root>/Library/Caches
    // The process's temporary folder, 0700: the application's own (see useApplicationTemporary),
    // else one made once per process under $TMPDIR (or /tmp) and removed at a normal exit.
    static std::string temporary();
    // From now on temporary() is <data root>/tmp, an empty folder: what an earlier run left there
    // (one killed cannot clear up), or a file or link in its place, is moved aside at once into
    // <data root>/tmp.discarded and removed on a worker thread. For the application, whose data
    // root is its own, at launch.
    static std::string useApplicationTemporary();
    // mkdir -p; true when the folder exists afterwards.
    static bool ensureDirectory(const std::string& path);
    // True only for a last path component: not empty, not "." or "..", no '/', no "..", no NUL.
    static bool isPlainFileName(const std::string& name);
};

}  // namespace base
