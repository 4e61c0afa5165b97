#pragma once
// The application's small key-value settings store, persisted as one JSON file. A setter changes
// the store in memory at once and writes the file behind it, at most once per turn of the main
// run loop, so a burst of changes costs one write; synchronize() writes at once, and so does
// synchronizeAll() (the application calls it when it goes to the background and at termination)
// and the destructor. Each write is atomic (temporary file, fsync, rename), so a crash leaves
// either the old or the new store. Reads fall back to the registration domain (registerDefaults), which
// is never written. Values read through base::values, so "YES" reads as true and 7 as "7".
// Bytes are stored base64 under a marker so data and text stay told apart. Only a missing file
// starts the store empty silently; a value nested deeper than a launch reads back is refused.
// Thread-safe.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace base {

class UserDefaults {
public:
    // "<data root>/Library/Preferences/zorvik.defaults.json"
    static UserDefaults& standard();
    // Points standard() at another file (tests); the registration domain starts empty.
    static void resetStandardForTesting(std::string path);

    explicit UserDefaults(std::string path);

    bool boolForKey(const std::string& key) const;
    int64_t integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // A stored number reads as its text; nullopt when missing or not text/number.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Null when missing.
    nlohmann::json objectForKey(const std::string& key) const;
    nlohmann::json arrayForKey(const std::string& key) const;
    nlohmann::json dictionaryForKey(const std::string& key) const;
    std::optional<std::string> dataForKey(const std::string& key) const;

    void setBool(bool value, const std::string& key);
    void setInteger(int64_t value, const std::string& key);
    void setDouble(double value, const std::string& key);
    // Null removes the key.
    void setObject(nlohmann::json value, const std::string& key);
    void setString(const std::string& value, const std::string& key);
    void setData(const std::string& bytes, const std::string& key);
    void removeObjectForKey(const std::string& key);

    void registerDefaults(const nlohmann::json& defaults);
    // Writes the changes not yet written now; false when the file could not be written.
    bool synchronize();
    // synchronize() on every store alive in the process.
    static void synchronizeAll();

    std::string path() const;
    // How many times the file was written.
    uint64_t fileWrites() const;
    // The file was there at start but could not be read (cannot be opened, not a regular file, not a
    // JSON object, nested deeper than the outside-JSON bound): it was moved aside to
    // "<path>.unreadable-<time>", or left as it was and never written when it could not be moved,
    // and the store started empty.
    bool foundUnreadableFile() const;

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    struct Contents;

    nlohmann::json lookup(const std::string& key) const;
    void store(const std::string& key, nlohmann::json value);

    // Shared with the write posted to the main loop, which may run after this store is gone.
    std::shared_ptr<Contents> contents_;
};

}  // namespace base
