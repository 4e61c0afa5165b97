#pragma once
// One of the user's folders as the desktop names it (XDG user directories): the downloads folder
// or the pictures folder, from XDG_<NAME>_DIR in the environment, else from the user's folder names
// (user-dirs.dirs in XDG_CONFIG_HOME, else ~/.config, the file xdg-user-dir reads), else ~/Downloads
// or ~/Pictures; a sub-folder of one. A file saved there takes a name of its own: "clip.mp4", then
// "clip (1).mp4" when that is taken; nothing is overwritten.
#include <optional>
#include <string>

namespace sys {

class UserFolder {
public:
    static UserFolder downloads();
    static UserFolder pictures();

    const std::string& path() const { return path_; }
    // The path with the home folder written as "~", as a person reads it.
    std::string shownPath() const;
    UserFolder subfolder(const std::string& name) const { return UserFolder(path_ + "/" + name); }
    // Where a new file of that name goes, the folder made; nothing when it cannot be made.
    std::optional<std::string> newFilePath(const std::string& fileName) const;
    // The path saved to, or nothing (no folder, the source cannot be read).
    std::optional<std::string> saveCopy(const std::string& sourcePath) const;

private:
    explicit UserFolder(std::string path) : path_(std::move(path)) {}
    static UserFolder named(const std::string& xdgName, const std::string& homeFolder);

    std::string path_;
};

}  // namespace sys
