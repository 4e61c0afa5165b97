#pragma once
// The user's downloads folder as the desktop names it: XDG_DOWNLOAD_DIR from the environment,
// else from the user's folder names (user-dirs.dirs in XDG_CONFIG_HOME, else ~/.config, the file
// xdg-user-dir reads), else ~/Downloads. A file saved there takes a name of its own: "clip.mp4",
// then "clip (1).mp4" when that is taken; nothing is overwritten.
#include <optional>
#include <string>

namespace sys {

class DownloadsFolder {
public:
    static std::string path();
    // Where a new file of that name goes, the folder made; nothing when it cannot be made.
    static std::optional<std::string> newFilePath(const std::string& fileName);
    // The path saved to, or nothing (no folder, the source cannot be read).
    static std::optional<std::string> saveCopy(const std::string& sourcePath);
};

}  // namespace sys
