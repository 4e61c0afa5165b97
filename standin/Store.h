#pragma once
// The stand-in service's records in SQLite: registered connect codes, user accounts, the users'
// reports, push registrations, the cameras each user watched, the fields set on each camera's record, detection events,
// uploaded recordings, the notices waiting for a camera phone and the diagnostics reports. One
// connection guarded by a mutex, so request threads and tests may call it at the same time. Every
// statement binds its values; the schema is made when the store opens. Callers pass codes
// already normalised (see ConnectCode.h). A failed statement throws std::runtime_error.
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace standin {

// What update_user.php last told about a user id (an account id or a phone's connect code).
struct UserReport {
    std::string userId;
    std::optional<std::string> country;
};

struct AccountRecord {
    std::string id;
    std::string email;
    std::string password;  // salted hash (PasswordHash) of what the client sent
    std::string created;   // "YYYY-MM-dd HH:mm:ss" in the service's zone, GMT+0100
};

// A camera a user watched, as add_translation.php links it.
struct CameraLink {
    std::string userId;
    std::string code;
    std::string name;
};

// Times are "YYYY-MM-dd HH:mm:ss" in the service's zone, GMT+0100, as the clients read them.
struct EventRecord {
    std::string code;
    std::string pushType;  // "1" motion, "2" sound, "3" low battery
    std::string created;
};

struct RecordingRecord {
    std::string code;
    std::string fileName;  // served under "/uploads/"
    std::string created;
};

// Something the service hands to a camera phone in a push: a melody or voice message to play
// ("audioToPlay" with the file name) or the end of its recording ("stopRecording").
struct CameraNotice {
    std::string code;
    std::string key;
    std::string value;
    std::string created;
};

class Store {
public:
    // An empty path keeps the records in memory.
    explicit Store(const std::string& path = "");
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Registers the code; false when it is registered already.
    bool registerCode(const std::string& code);
    bool isCodeRegistered(const std::string& code) const;

    // Adds the report or updates it; an absent country keeps the one stored.
    void saveUserReport(const std::string& userId, const std::optional<std::string>& country);
    std::optional<UserReport> userReport(const std::string& userId) const;

    // A new account with a fresh id; nothing when the e-mail (in any letter case) has one already.
    std::optional<AccountRecord> createAccount(const std::string& email, const std::string& password);
    // The account whose e-mail (in any letter case) and password both match.
    std::optional<AccountRecord> accountWithCredentials(const std::string& email, const std::string& password) const;
    std::optional<AccountRecord> account(const std::string& email) const;
    // --- account screens ---
    // Replaces the password when the current one is right; false otherwise.
    bool changeAccountPassword(const std::string& email, const std::string& currentPassword,
                               const std::string& newPassword);
    // Deletes the account and the cameras linked to it; false when there is no such account.
    bool deleteAccount(const std::string& accountId);
    // --- end account screens ---

    void addPushRegistration(const std::string& playerId, const std::string& code);
    void removePushRegistration(const std::string& playerId, const std::string& code);
    // Player ids registered for the code, sorted.
    std::vector<std::string> pushRegistrations(const std::string& code) const;

    // The fields that commands or tests set on the camera's record (a JSON object), all in one
    // transaction; later values replace earlier ones field by field.
    // Links are kept in the order they were first made.
    void linkCamera(const std::string& userId, const std::string& code, const std::string& name);
    std::vector<CameraLink> linkedCameras(const std::string& userId) const;
    // The user's name for the camera, or the link gone; false when the user has no such link.
    bool renameLink(const std::string& userId, const std::string& code, const std::string& name);
    bool unlinkCamera(const std::string& userId, const std::string& code);
    void setCameraFields(const std::string& code, const nlohmann::json& fields);
    // An empty object when nothing was set for the code.
    nlohmann::json cameraFields(const std::string& code) const;

    // In the order they arrived.
    void addEvent(const std::string& code, const std::string& pushType);
    std::vector<EventRecord> events(const std::string& code) const;
    void addRecording(const std::string& code, const std::string& fileName);
    std::vector<RecordingRecord> recordings(const std::string& code) const;
    // --- recordings ---
    // Removes the camera's recording of that file name; false when there was none.
    bool removeRecording(const std::string& code, const std::string& fileName);
    // --- end recordings ---
    void addCameraNotice(const std::string& code, const std::string& key, const std::string& value);
    std::vector<CameraNotice> cameraNotices(const std::string& code) const;
    void addMetricsReport(const nlohmann::json& body);
    std::vector<nlohmann::json> metricsReports() const;

private:
    class Statement;
    class Transaction;
    Statement prepare(const char* sql) const;
    static AccountRecord accountOf(const Statement& row);
    void execute(const char* sql);

    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
};

}  // namespace standin
