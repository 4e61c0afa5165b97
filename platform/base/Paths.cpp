#include "Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "Config.h"
#include "WorkerThreads.h"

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

namespace {

struct TemporaryFolder {
    std::mutex mutex;
    std::string path;
};

TemporaryFolder& temporaryFolder() {
    static auto* folder = new TemporaryFolder();  // never destroyed: threads may ask during exit
    return *folder;
}

// Removes what `name` in the folder `parent` is, depth first without following links, until told
// to stop; false when it is no folder. A folder's entries go in batches, each in the order of its
// inodes as `rm -rf` takes them: hundreds of thousands left behind then go in far fewer of the
// disk's writes than in the folder's own order.
bool removeTree(int parent, const char* name, const std::atomic<bool>& stop) {
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    struct Entry {
        ino_t inode;
        bool mayBeFolder;
        std::string name;
    };
    constexpr size_t kBatch = 10000;
    std::vector<Entry> batch;
    DIR* listing = fdopendir(dup(folder));
    for (bool more = listing != nullptr; more && !stop;) {
        batch.clear();
        while (batch.size() < kBatch) {
            const dirent* entry = readdir(listing);
            if (!entry) {
                more = false;
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            batch.push_back({entry->d_ino, entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN, entry->d_name});
        }
        std::sort(batch.begin(), batch.end(), [](const Entry& a, const Entry& b) { return a.inode < b.inode; });
        for (const auto& entry : batch) {
            if (stop) break;
            if (!entry.mayBeFolder || !removeTree(folder, entry.name.c_str(), stop)) unlinkat(folder, entry.name.c_str(), 0);
        }
    }
    if (listing) closedir(listing);
    close(folder);
    if (!stop) unlinkat(parent, name, AT_REMOVEDIR);
    return true;
}

// What earlier launches set aside goes on a thread of its own: 200,000 files left behind take
// seconds, and whatever is left when the process exits goes at the next launch.
void removeInBackground(const std::string& setAside) {
    std::error_code error;
    if (!std::filesystem::exists(setAside, error)) return;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    WorkerThreads::start([stop] { *stop = true; },
                         [setAside, stop] {
                             if (!removeTree(AT_FDCWD, setAside.c_str(), *stop)) unlink(setAside.c_str());
                         })
        .detach();
}

// Moves whatever stands at `path` (a folder with what a killed run left in it, a plain file, a
// link) into the set-aside folder in one rename, so the launch never waits on its size.
void setAside(const std::string& path, const std::string& setAsideFolder) {
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error)) &&
        std::filesystem::is_empty(path, error)) {
        return;
    }
    Paths::ensureDirectory(setAsideFolder);
    std::string pattern = setAsideFolder + "/XXXXXX";
    if (mkdtemp(pattern.data()) && std::rename(path.c_str(), (pattern + "/tmp").c_str()) == 0) return;
    std::filesystem::remove_all(path, error);  // no room for a rename: gone the slow way
}

}  // namespace

std::string Paths::temporary() {
    auto& folder = temporaryFolder();
    std::lock_guard lock(folder.mutex);
    if (folder.path.empty()) folder.path = makeTemporary();
    return folder.path;
}

std::string Paths::useApplicationTemporary() {
    const std::string root = dataRoot();
    const std::string path = root + "/tmp";
    const std::string setAsideFolder = root + "/tmp.discarded";
    setAside(path, setAsideFolder);
    ensureDirectory(path);
    removeInBackground(setAsideFolder);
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
