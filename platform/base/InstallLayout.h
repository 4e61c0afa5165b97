#pragma once
// Where the files that ship with the executable are, whatever the working folder. Where the
// executable stands decides: one inside the build tree it was built in reads that tree's files (the
// source tree's configuration, the build's resource bundle); any other copy reads share/zorvik of
// its own prefix (found from the executable's own path, so a copy installed under any prefix finds
// its own, and never the trees it was built from); the working folder is the last resort of both.
#include <string>

namespace base {

class InstallLayout {
public:
    // The configuration file to read when $ZORVIK_CONFIG names none: <source>/config/zorvik.json
    // for the build tree's executable, <prefix>/share/zorvik/zorvik.json for an installed one, else
    // ./config/zorvik.json.
    static std::string configFile();
    // The string tables, images and melodies: `configured` when it is an absolute path, else
    // <build>/bundle for the build tree's executable, <prefix>/share/zorvik/resources for an
    // installed one, else `configured` (default "resources") in the working folder.
    static std::string resourceRoot(const std::string& configured);
    // <prefix>/share/zorvik for the running executable.
    static std::string shareFolder();
};

}  // namespace base
