#include "Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "Config.h"

namespace base {
namespace {

std::string nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : "";
}

std::string homeDirectory() {
    auto home = nonEmptyEnv("HOME");
    if (!home.empty()) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string ensured(std::string path) {
    Paths::ensureDirectory(path);
    return path;
}

std::string makeTemporary() {
    auto parent = nonEmptyEnv("TMPDIR");
    if (parent.empty()) parent = "/tmp";
    std::vector<char> pattern(parent.begin(), parent.end());
    std::string suffix = "/zorvik-XXXXXX";
    pattern.insert(pattern.end(), suffix.begin(), suffix.end());
    pattern.push_back('\0');
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder under " + parent);
    std::string path(pattern.data());
    // The folder is this process's alone: take it away at a normal exit.
    static std::string removeAtExit;
    removeAtExit = path;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(removeAtExit, ignored);
    });
    return path;
}

}  // namespace

std::string Paths::dataRoot() {
    auto configured = Config::shared().string(ConfigKey::kDataRoot);
    if (!configured.empty()) return ensured(configured);
    auto xdg = nonEmptyEnv("XDG_DATA_HOME");
    if (!xdg.empty()) return ensured(xdg + "/zorvik");
    return ensured(homeDirectory() + "/.local/share/zorvik");
}

std::string Paths::applicationSupport() { return ensured(dataRoot() + "/Library/Application Support"); }
std::string Paths::documents() { return ensured(dataRoot() + "/Documents"); }
std::string Paths::caches() { return ensured(dataRoot() + "/Library/Caches"); }
std::string Paths::photoLibrary() { return ensured(dataRoot() + "/PhotoLibrary"); }

std::string Paths::temporary() {
    static const std::string path = makeTemporary();
    return path;
}

bool Paths::ensureDirectory(const std::string& path) {
    if (path.empty()) return false;
    // Every folder made here is the phone's own: codes and diagnostics are nobody else's to read.
    std::filesystem::path made;
    for (const auto& part : std::filesystem::path(path)) {
        made /= part;
        mkdir(made.c_str(), 0700);  // an existing folder stays as it is
    }
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

bool Paths::isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name.find('/') == std::string::npos &&
           name.find("..") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace base
