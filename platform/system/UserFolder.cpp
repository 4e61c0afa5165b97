/*
 * Resolves an XDG user folder in three steps: the environment variable, then the user-dirs.dirs
 * file, then a fixed folder under HOME. It then hands out paths inside that folder that do not
 * clash with existing files. newFilePath creates the folder and numbers the name until it is free,
 * and saveCopy builds on it to copy a regular file without overwriting anything.
 */
#include "platform/system/UserFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace sys {
namespace {

namespace fs = std::filesystem;

std::string environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

std::string home() {
    const auto value = environment("HOME");
    // An unset or empty HOME falls back to /tmp.
    return value.empty() ? "/tmp" : value;
}

// XDG_<NAME>_DIR="$HOME/..." in the user's folder names; "" when not there.
std::string fromUserDirs(const std::string& variable) {
    auto config = environment("XDG_CONFIG_HOME");
    if (config.empty()) config = home() + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    // Matches a whole line such as XDG_DOWNLOAD_DIR="$HOME/Dl", with spaces allowed around the
    // name and the '=', and captures the quoted text.
    const std::regex line(R"re(^\s*)re" + variable + R"re(\s*=\s*"([^"]*)"\s*$)re");
    std::string text;
    std::smatch match;
    while (std::getline(file, text)) {
        if (!std::regex_match(text, match, line)) continue;
        std::string value = match[1];
        // Only a leading $HOME is expanded, so "$HOME/Dl" becomes home() + "/Dl". The first
        // matching line decides, even when the check below rejects it.
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        // A folder set to the home itself means none: the desktop then uses ~/Downloads (~/Pictures).
        return value.empty() || value[0] != '/' || fs::path(value) == fs::path(home()) ? "" : value;
    }
    return "";
}

}  // namespace

UserFolder UserFolder::downloads() { return named("DOWNLOAD", "Downloads"); }

UserFolder UserFolder::pictures() { return named("PICTURES", "Pictures"); }

UserFolder UserFolder::named(const std::string& xdgName, const std::string& homeFolder) {
    const std::string variable = "XDG_" + xdgName + "_DIR";
    auto path = environment(variable);
    if (path.empty()) path = fromUserDirs(variable);
    return UserFolder(path.empty() ? home() + "/" + homeFolder : path);
}

std::string UserFolder::shownPath() const {
    // lexically_relative works on the strings alone. With a home of /home/u, the path
    // /home/u/Downloads gives "Downloads", shown as "~/Downloads", while /tmp/x starts with ".."
    // and is shown unchanged.
    const auto inside = fs::path(path_).lexically_relative(home());
    if (inside.empty() || *inside.begin() == "..") return path_;
    return inside == "." ? "~" : "~/" + inside.string();
}

std::optional<std::string> UserFolder::newFilePath(const std::string& fileName) const {
    const fs::path folder = path_;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) return std::nullopt;
    const fs::path name = fs::path(fileName).filename();
    fs::path candidate = folder / name;
    // Numbering starts at 1: "clip.mp4", then "clip (1).mp4", then "clip (2).mp4". Only the last
    // component of fileName is used, so any directory part is dropped.
    for (int copy = 1; fs::exists(candidate, error); ++copy) {
        candidate = folder / (name.stem().string() + " (" + std::to_string(copy) + ")" + name.extension().string());
    }
    return candidate.string();
}

std::optional<std::string> UserFolder::saveCopy(const std::string& sourcePath) const {
    std::error_code error;
    if (!fs::is_regular_file(sourcePath, error)) return std::nullopt;
    // The source's own file name is reused. copy_options::none makes copy_file fail instead of
    // overwriting if the target appeared after it was chosen.
    const auto target = newFilePath(sourcePath);
    if (!target || !fs::copy_file(sourcePath, *target, fs::copy_options::none, error)) return std::nullopt;
    return target;
}

}  // namespace sys
