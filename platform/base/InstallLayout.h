#pragma once
// Where the files that ship with the executable are, whatever the working folder: the tree it was
// built from (the source tree's configuration, the build's resource bundle), else the install
// prefix's share/zorvik beside the executable (found from the executable's own path, so a copy
// installed under any prefix finds its own), else the working folder.
#include <string>

namespace base {

class InstallLayout {
public:
    // The configuration file to read when $ZORVIK_CONFIG names none: <source>/config/zorvik.json,
    // <prefix>/share/zorvik/zorvik.json, ./config/zorvik.json; the last when none exists.
    static std::string configFile();
    // The string tables, images and melodies: `configured` when it is an absolute path, else
    // <build>/bundle, <prefix>/share/zorvik/resources, `configured` (default "resources") in the
    // working folder; the last when none exists.
    static std::string resourceRoot(const std::string& configured);
    // <prefix>/share/zorvik for the running executable.
    static std::string shareFolder();
};

}  // namespace base
