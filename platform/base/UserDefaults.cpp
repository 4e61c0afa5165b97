#include "UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <openssl/evp.h>

#include "Clock.h"
#include "Log.h"
#include "OutsideJson.h"
#include "Paths.h"
#include "RunLoop.h"
#include "Values.h"

namespace base {
namespace {

using nlohmann::json;

// Bytes are kept as {"<marker>": "<base64>"} so that they read back as data, not text.
constexpr const char* kDataMarker = "$zorvik.data.base64";

std::string base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(3 * (text.size() / 4), '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                 reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text.size() > 1 && text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(length) - padding);
    return out;
}

bool isData(const json& value) { return value.is_object() && value.size() == 1 && value.contains(kDataMarker); }

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& text) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<size_t>(n);
    }
    return true;
}

// Temporary file in the same folder, fsync, rename over the old one, fsync the folder.
bool replaceFile(const std::string& path, const std::string& contents) {
    auto folder = parentFolder(path);
    if (!Paths::ensureDirectory(folder)) return false;
    std::string pattern = path + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    bool ok = writeAll(fd, contents) && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = std::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(pattern.c_str());
        return false;
    }
    int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

// What start-up found at the store's path: nothing, the settings, or a file that is not a store
// (and why).
struct StoreFile {
    enum class Found { absent, read, unreadable };
    Found found = Found::absent;
    json values = json::object();
    std::string problem;
};

StoreFile unreadable(std::string problem) {
    return {.found = StoreFile::Found::unreadable, .values = json::object(), .problem = std::move(problem)};
}

bool readAll(int fd, std::string& text) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(chunk, static_cast<size_t>(n));
    }
}

StoreFile readOpenedStore(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return unreadable(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return unreadable("not a regular file");
    std::string text;
    if (!readAll(fd, text)) return unreadable(std::strerror(errno));
    // Copying or writing a deeper value would recurse past the stack.
    if (OutsideJson::nestingDepth(text) > OutsideJson::kMaxDepth) {
        return unreadable("nested deeper than " + std::to_string(OutsideJson::kMaxDepth) + " levels");
    }
    auto parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) return unreadable("not JSON: cut short or damaged");
    if (!parsed.is_object()) return unreadable("not a JSON object");
    return {.found = StoreFile::Found::read, .values = std::move(parsed), .problem = {}};
}

// Opened without blocking and without following a link, so a FIFO or a link put in the file's
// place is refused instead of hanging the launch or reading another file.
StoreFile readStoreFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return unreadable(errno == ELOOP ? "a link, which is not followed" : std::strerror(errno));
    }
    auto file = readOpenedStore(fd);
    close(fd);
    return file;
}

// "20261216T072900Z"
std::string utcStamp(double wallTime) {
    const auto seconds = static_cast<time_t>(wallTime);
    struct tm parts {};
    gmtime_r(&seconds, &parts);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// Moves what is at `path` to "<path>.unreadable-<time>", never over another file; the new name,
// or nullopt when it could not be moved.
std::optional<std::string> moveAside(const std::string& path) {
    const std::string stem = path + ".unreadable-" + utcStamp(Clock::wallTime());
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string name = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Levels of arrays and objects in the value, counted level by level without recursion and no
// further than `limit` + 1.
int valueDepth(const json& value, int limit) {
    std::vector<const json*> level{&value};
    int depth = 0;
    while (depth <= limit) {
        std::vector<const json*> next;
        bool structured = false;
        for (const json* item : level) {
            if (!item->is_structured()) continue;
            structured = true;
            for (const json& child : *item) next.push_back(&child);
        }
        if (!structured) break;
        ++depth;
        level = std::move(next);
    }
    return depth;
}

struct Standard {
    std::mutex mutex;
    std::unique_ptr<UserDefaults> defaults;
};

Standard& standardSlot() {
    static auto* slot = new Standard();  // never destroyed: settings may be written during exit
    return *slot;
}

}  // namespace

struct UserDefaults::Contents {
    explicit Contents(std::string path) : path(std::move(path)) { load(); }

    // Starts empty silently only when there is no file. A file that cannot be the store is never
    // overwritten: it is set aside, or, when it cannot be moved, left alone and nothing is written.
    void load() {
        auto file = readStoreFile(path);
        values = std::move(file.values);
        unreadable = file.found == StoreFile::Found::unreadable;
        writable = true;
        if (!unreadable) return;
        const std::string what = "UserDefaults: unreadable store at " + path + " (" + file.problem + "); ";
        if (const auto name = moveAside(path)) {
            Log::log(what + "set aside as " + *name + "; starting empty");
        } else {
            const int error = errno;
            writable = false;
            Log::log(what + "it cannot be set aside (" + std::strerror(error) +
                     "); starting empty and leaving it as it is");
        }
    }

    // Writes the changes not yet written; true when there were none.
    bool flushLocked() {
        if (!dirty) return true;
        if (!writable) return false;
        if (!replaceFile(path, values.dump(2, ' ', false, json::error_handler_t::replace))) {
            Log::log("UserDefaults: cannot write " + path + ": " + std::strerror(errno));
            return false;
        }
        ++writes;
        dirty = false;
        return true;
    }
    bool flush() {
        std::lock_guard lock(mutex);
        return flushLocked();
    }

    std::mutex mutex;
    std::string path;
    json values;
    json registered = json::object();
    // The file was there at start but could not be read.
    bool unreadable = false;
    bool writable = true;
    bool dirty = false;
    // A write is waiting on the main loop.
    bool writePosted = false;
    uint64_t writes = 0;
};

namespace {

// Every store alive, for synchronizeAll().
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<void>> stores;
};

Registry& registry() {
    static auto* stores = new Registry();  // never destroyed, like the standard store
    return *stores;
}

// Held by the write posted to the main loop: when the loop drops the task unrun (a reset), the
// next change posts another.
class PostedWrite {
public:
    explicit PostedWrite(std::function<void()> released) : released_(std::move(released)) {}
    ~PostedWrite() { released_(); }
    PostedWrite(const PostedWrite&) = delete;
    PostedWrite& operator=(const PostedWrite&) = delete;

private:
    std::function<void()> released_;
};

}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.defaults) {
        slot.defaults = std::make_unique<UserDefaults>(Paths::dataRoot() + "/Library/Preferences/zorvik.defaults.json");
    }
    return *slot.defaults;
}

void UserDefaults::resetStandardForTesting(std::string path) {
    auto& slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.defaults) {
        slot.defaults = std::make_unique<UserDefaults>(std::move(path));
        return;
    }
    // The same object is kept so references handed out earlier stay valid.
    auto& contents = *slot.defaults->contents_;
    std::lock_guard storeLock(contents.mutex);
    contents.path = std::move(path);
    contents.load();
    contents.registered = json::object();
    contents.dirty = false;
}

UserDefaults::UserDefaults(std::string path) : contents_(std::make_shared<Contents>(std::move(path))) {
    auto& stores = registry();
    std::lock_guard lock(stores.mutex);
    std::erase_if(stores.stores, [](const auto& store) { return store.expired(); });
    stores.stores.push_back(contents_);
}

UserDefaults::~UserDefaults() { contents_->flush(); }

std::string UserDefaults::path() const {
    std::lock_guard lock(contents_->mutex);
    return contents_->path;
}

uint64_t UserDefaults::fileWrites() const {
    std::lock_guard lock(contents_->mutex);
    return contents_->writes;
}

bool UserDefaults::foundUnreadableFile() const {
    std::lock_guard lock(contents_->mutex);
    return contents_->unreadable;
}

json UserDefaults::lookup(const std::string& key) const {
    std::lock_guard lock(contents_->mutex);
    if (const auto* value = values::find(contents_->values, key)) return *value;
    if (const auto* value = values::find(contents_->registered, key)) return *value;
    return nullptr;
}

bool UserDefaults::boolForKey(const std::string& key) const { return values::boolValue(lookup(key)); }
int64_t UserDefaults::integerForKey(const std::string& key) const { return values::integerValue(lookup(key)); }
double UserDefaults::doubleForKey(const std::string& key) const { return values::doubleValue(lookup(key)); }

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = lookup(key);
    if (value.is_string() || value.is_number() || value.is_boolean()) return values::stringValue(value);
    return std::nullopt;
}

json UserDefaults::objectForKey(const std::string& key) const { return lookup(key); }

json UserDefaults::arrayForKey(const std::string& key) const {
    auto value = lookup(key);
    return value.is_array() ? value : json();
}

json UserDefaults::dictionaryForKey(const std::string& key) const {
    auto value = lookup(key);
    return value.is_object() && !isData(value) ? value : json();
}

std::optional<std::string> UserDefaults::dataForKey(const std::string& key) const {
    auto value = lookup(key);
    if (!isData(value) || !value[kDataMarker].is_string()) return std::nullopt;
    return base64Decode(value[kDataMarker].get<std::string>());
}

void UserDefaults::setBool(bool value, const std::string& key) { store(key, value); }
void UserDefaults::setInteger(int64_t value, const std::string& key) { store(key, value); }
void UserDefaults::setDouble(double value, const std::string& key) { store(key, value); }
void UserDefaults::setObject(json value, const std::string& key) { store(key, std::move(value)); }
void UserDefaults::setString(const std::string& value, const std::string& key) { store(key, value); }
void UserDefaults::setData(const std::string& bytes, const std::string& key) {
    store(key, json{{kDataMarker, base64Encode(bytes)}});
}
void UserDefaults::removeObjectForKey(const std::string& key) { store(key, nullptr); }

void UserDefaults::registerDefaults(const json& defaults) {
    if (!defaults.is_object()) return;
    std::lock_guard lock(contents_->mutex);
    for (const auto& [key, value] : defaults.items()) contents_->registered[key] = value;
}

bool UserDefaults::synchronize() { return contents_->flush(); }

void UserDefaults::synchronizeAll() {
    std::vector<std::shared_ptr<Contents>> alive;
    {
        auto& stores = registry();
        std::lock_guard lock(stores.mutex);
        for (const auto& weak : stores.stores) {
            if (auto store = weak.lock()) alive.push_back(std::static_pointer_cast<Contents>(store));
        }
    }
    for (const auto& contents : alive) contents->flush();
}

void UserDefaults::store(const std::string& key, json value) {
    // The file nests the value one level below its own: kept within what a launch reads back.
    if (valueDepth(value, OutsideJson::kMaxDepth) >= OutsideJson::kMaxDepth) {
        Log::log("UserDefaults: " + key + " nested deeper than " + std::to_string(OutsideJson::kMaxDepth - 1) +
                 " levels; not stored");
        return;
    }
    std::lock_guard lock(contents_->mutex);
    if (value.is_null()) {
        contents_->values.erase(key);
    } else {
        contents_->values[key] = std::move(value);
    }
    contents_->dirty = true;
    if (contents_->writePosted) return;
    contents_->writePosted = true;
    // Held by hand: the weak calls are built on the run loop, and a write the loop drops unrun must
    // still clear its flag.
    const std::weak_ptr<Contents> weak = contents_;
    auto posted = std::make_shared<PostedWrite>([weak] {
        if (auto contents = weak.lock()) {
            std::lock_guard lock(contents->mutex);
            contents->writePosted = false;
        }
    });
    RunLoop::main().post([weak, posted] {
        auto contents = weak.lock();
        if (!contents) return;
        std::lock_guard lock(contents->mutex);
        contents->writePosted = false;
        contents->flushLocked();
    });
}

}  // namespace base
