#include "Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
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

namespace {

struct TemporaryFolder {
    std::mutex mutex;
    std::string path;
};

TemporaryFolder& temporaryFolder() {
    static auto* folder = new TemporaryFolder();  // never destroyed: threads may ask during exit
    return *folder;
}

// Empties the folder without following a link out of it; a link in its place is replaced.
void emptyFolder(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_symlink(path, error)) std::filesystem::remove(path, error);
    Paths::ensureDirectory(path);
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        std::filesystem::remove_all(entry.path(), error);
    }
}

}  // namespace

std::string Paths::temporary() {
    auto& folder = temporaryFolder();
    std::lock_guard lock(folder.mutex);
    if (folder.path.empty()) folder.path = makeTemporary();
    return folder.path;
}

std::string Paths::useApplicationTemporary() {
    const std::string path = dataRoot() + "/tmp";
    emptyFolder(path);
    auto& folder = temporaryFolder();
    std::lock_guard lock(folder.mutex);
    folder.path = path;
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
