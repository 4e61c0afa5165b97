/*
 * Finds the downloads folder from the environment, then user-dirs.dirs, then ~/Downloads. It picks
 * an unused file name inside that folder. saveCopy copies a regular file there under such a name.
 */
#include "platform/system/DownloadsFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace sys {
namespace {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string home() {
    const auto value = environment("HOME");
    // An unset or empty HOME gives "/tmp".
    return value.empty() ? "/tmp" : value;
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" in the user's folder names; "" when not there.
std::string fromUserDirs() {
    auto config = environment("XDG_CONFIG_HOME");
    if (config.empty()) config = home() + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    // The regex must match the whole line with a quoted value, so commented-out lines are skipped.
    // The first matching line decides.
    static const std::regex line(R"re(^\s*XDG_DOWNLOAD_DIR\s*=\s*"([^"]*)"\s*$)re");
    std::string text;
    std::smatch match;
    while (std::getline(file, text)) {
        if (!std::regex_match(text, match, line)) continue;
        std::string value = match[1];
        // "$HOME/Dl" becomes "<home>/Dl". A value that is still relative after this is treated as
        // none.
        if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
        // A folder set to the home itself means none: the desktop's downloads then go to ~/Downloads.
        return value.empty() || value[0] != '/' || fs::path(value) == fs::path(home()) ? "" : value;
    }
    return "";
}

}  // namespace

std::string DownloadsFolder::path() {
    auto named = environment("XDG_DOWNLOAD_DIR");
    if (named.empty()) named = fromUserDirs();
    return named.empty() ? home() + "/Downloads" : named;
}

std::optional<std::string> DownloadsFolder::newFilePath(const std::string& fileName) {
    const fs::path folder = path();
    std::error_code error;
    // Creation errors are ignored; is_directory alone decides.
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) return std::nullopt;
    // filename() keeps only the last path part, so saveCopy can pass a full source path.
    const fs::path name = fs::path(fileName).filename();
    fs::path candidate = folder / name;
    // If "clip.mp4" is taken, "clip (1).mp4" is tried, then "clip (2).mp4". Each try is built from
    // the original stem and extension.
    for (int copy = 1; fs::exists(candidate, error); ++copy) {
        candidate = folder / (name.stem().string() + " (" + std::to_string(copy) + ")" + name.extension().string());
    }
    return candidate.string();
}

std::optional<std::string> DownloadsFolder::saveCopy(const std::string& sourcePath) {
    std::error_code error;
    if (!fs::is_regular_file(sourcePath, error)) return std::nullopt;
    const auto target = newFilePath(sourcePath);
    // copy_options::none fails rather than overwrite a file that appeared after the name was
    // chosen.
    if (!target || !fs::copy_file(sourcePath, *target, fs::copy_options::none, error)) return std::nullopt;
    return target;
}

}  // namespace sys
