/*
 * Keeps the service's records in one SQLite connection, reached only through the public Store
 * methods, each of which takes mutex_ for its whole body. A method prepares a Statement, binds its
 * values by position, then steps it for rows or runs it to the end; the Statement is finalized
 * when it leaves scope. Methods that write several rows wrap them in a Transaction, which must be
 * made while mutex_ is held and rolls back unless commit() is reached. Return values that say
 * whether something changed read sqlite3_changes right after the write, which the held mutex keeps
 * from being overwritten by another thread's statement.
 */
#include "standin/Store.h"

#include <sqlite3.h>

#include <stdexcept>

#include "standin/PasswordHash.h"

namespace standin {

namespace {

// Run once by sqlite3_exec on every open; IF NOT EXISTS makes this a no-op for a file that already
// has the tables. The created defaults add one hour to SQLite's UTC clock, so a row written at
// 12:00:00 UTC stores "13:00:00".
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS codes (
    code TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS users (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password TEXT NOT NULL,
    created TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS user_reports (
    user_id TEXT PRIMARY KEY,
    country TEXT
);
CREATE TABLE IF NOT EXISTS push_registrations (
    player_id TEXT NOT NULL,
    code TEXT NOT NULL,
    PRIMARY KEY (player_id, code)
);
-- The cameras a user has watched (the camera list reads them); the name may be empty.
CREATE TABLE IF NOT EXISTS user_cameras (
    user_id TEXT NOT NULL,
    code TEXT NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (user_id, code)
);
CREATE TABLE IF NOT EXISTS camera_fields (
    code TEXT NOT NULL,
    name TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (code, name)
);
-- Times in the service's zone, GMT+0100.
CREATE TABLE IF NOT EXISTS events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    push_type TEXT NOT NULL,
    created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', '+1 hour'))
);
CREATE TABLE IF NOT EXISTS recordings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    file_name TEXT NOT NULL,
    created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', '+1 hour'))
);
CREATE TABLE IF NOT EXISTS camera_notices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    code TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    created TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', '+1 hour'))
);
CREATE TABLE IF NOT EXISTS metrics_reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    body TEXT NOT NULL
);
)sql";

// Marked noreturn so Statement::step can end on this call without a return value; a null handle
// gives "no database" instead of calling sqlite3_errmsg.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error("standin store: " + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

// One prepared statement; values bind by position from 1.
class Store::Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        // A length of -1 makes SQLite read sql up to its NUL; a failed prepare throws, so a
        // constructed Statement always holds a prepared statement.
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "prepare");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // The moved-from object keeps a null statement, and finalizing null does nothing, so only one
    // destructor finalizes it; prepare relies on this to return a Statement by value.
    Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

    Statement& bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be a temporary
        // that dies before step; the explicit size keeps embedded NUL bytes.
        check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, const std::optional<std::string>& text) {
        // An empty optional binds SQL NULL, which saveUserReport's COALESCE treats as no new
        // value.
        return text ? bind(index, *text) : bindNull(index);
    }
    Statement& bindNull(int index) {
        check(sqlite3_bind_null(stmt_, index));
        return *this;
    }

    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Any other code, such as a constraint failure or a busy database after the timeout,
        // throws.
        fail(db_, "step");
    }
    // Used for writes and for reads whose rows are not wanted; it steps until SQLITE_DONE.
    void run() {
        while (step()) {
        }
    }

    bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        // The length comes from sqlite3_column_bytes, read after the text, so bytes after an inner
        // NUL are kept; a NULL column gives an empty string, which is why optionalText checks
        // isNull first.
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }
    std::optional<std::string> optionalText(int column) const {
        return isNull(column) ? std::nullopt : std::optional<std::string>(text(column));
    }
    int64_t integer64(int column) const { return sqlite3_column_int64(stmt_, column); }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail(db_, "bind");
    }

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN now, ROLLBACK unless committed; the caller holds the store's mutex.
class Store::Transaction {
public:
    // IMMEDIATE takes the write lock at BEGIN, so a second connection on the same file waits under
    // the busy timeout here rather than failing at a later write.
    explicit Transaction(Store& store) : store_(store) { store_.execute("BEGIN IMMEDIATE"); }
    ~Transaction() {
        // Runs when the scope ends without commit, including while an exception from a statement
        // unwinds; the result is ignored because a destructor must not throw.
        if (!committed_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // Execute goes straight to SQLite without touching mutex_, which the caller already holds;
    // locking it again would deadlock a std::mutex.
    void commit() {
        store_.execute("COMMIT");
        // Set only after COMMIT succeeds, so a failed COMMIT still leads to ROLLBACK in the
        // destructor.
        committed_ = true;
    }

private:
    Store& store_;
    bool committed_ = false;
};

Store::Store(const std::string& path) {
    // An empty path gives a private in-memory database that is gone when the store closes.
    const std::string location = path.empty() ? ":memory:" : path;
    // FULLMUTEX opens the connection in SQLite's serialized mode, in addition to the store's own
    // mutex_.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(location.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle still needs
        // closing; closing null does nothing.
        sqlite3_close(db_);
        throw std::runtime_error("standin store: cannot open " + location + ": " + message);
    }
    // Waits up to 2000 ms for a lock held by another connection before a statement fails with
    // busy.
    sqlite3_busy_timeout(db_, 2000);
    try {
        execute(kSchema);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle is closed here
        // before the schema error goes on.
        sqlite3_close(db_);
        throw;
    }
}

Store::~Store() { sqlite3_close(db_); }

Store::Statement Store::prepare(const char* sql) const { return Statement(db_, sql); }

// sqlite3_exec runs every statement in the text in turn, which the multi-statement schema needs;
// prepare would compile only the first.
void Store::execute(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error("standin store: " + message);
    }
}

bool Store::registerCode(const std::string& code) {
    std::lock_guard lock(mutex_);
    prepare("INSERT OR IGNORE INTO codes (code) VALUES (?)").bind(1, code).run();
    // INSERT OR IGNORE changes no row for a code already present, so a second registration of the
    // same code returns false.
    return sqlite3_changes(db_) == 1;
}

bool Store::isCodeRegistered(const std::string& code) const {
    std::lock_guard lock(mutex_);
    return prepare("SELECT 1 FROM codes WHERE code = ?").bind(1, code).step();
}

void Store::saveUserReport(const std::string& userId, const std::optional<std::string>& country) {
    std::lock_guard lock(mutex_);
    // COALESCE keeps the stored country when the new one is NULL: a stored "DE" with an absent
    // country stays "DE", while "FR" replaces it.
    prepare(
        "INSERT INTO user_reports (user_id, country) VALUES (?1, ?2) "
        "ON CONFLICT (user_id) DO UPDATE SET country = COALESCE(excluded.country, user_reports.country)")
        .bind(1, userId)
        .bind(2, country)
        .run();
}

std::optional<UserReport> Store::userReport(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT user_id, country FROM user_reports WHERE user_id = ?");
    query.bind(1, userId);
    if (!query.step()) return std::nullopt;
    return UserReport{query.text(0), query.optionalText(1)};
}

// A row of id, email, password, created.
AccountRecord Store::accountOf(const Statement& row) {
    // The integer id becomes text, so id 7 is "7"; deleteAccount matches ids in this form.
    return AccountRecord{std::to_string(row.integer64(0)), row.text(1), row.text(2), row.text(3)};
}

std::optional<AccountRecord> Store::createAccount(const std::string& email, const std::string& password) {
    std::lock_guard lock(mutex_);
    auto insert = prepare(
        "INSERT INTO users (email, password, created) "
        "VALUES (?1, ?2, strftime('%Y-%m-%d %H:%M:%S', 'now', '+1 hour')) "
        "ON CONFLICT (email) DO NOTHING RETURNING id, email, password, created");
    // Only the hash from PasswordHash::make is stored, never the password itself.
    insert.bind(1, email).bind(2, PasswordHash::make(password));
    if (!insert.step()) return std::nullopt;
    return accountOf(insert);
}

std::optional<AccountRecord> Store::accountWithCredentials(const std::string& email,
                                                           const std::string& password) const {
    std::lock_guard lock(mutex_);
    // The comparison takes the column's NOCASE collation, so any letter case of the stored e-mail
    // finds the row.
    auto query = prepare("SELECT id, email, password, created FROM users WHERE email = ?");
    query.bind(1, email);
    if (!query.step()) return std::nullopt;
    auto account = accountOf(query);
    // A known e-mail with a wrong password gives the same empty result as an unknown e-mail.
    if (!PasswordHash::matches(account.password, password)) return std::nullopt;
    return account;
}

// --- account screens: password change and account deletion ---
bool Store::changeAccountPassword(const std::string& email, const std::string& currentPassword,
                                  const std::string& newPassword) {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT password FROM users WHERE email = ?");
    query.bind(1, email);
    // Both an unknown e-mail and a wrong current password return false before any write.
    if (!query.step() || !PasswordHash::matches(query.text(0), currentPassword)) return false;
    auto update = prepare("UPDATE users SET password = ?2 WHERE email = ?1");
    // The new password is hashed afresh, so the stored value differs even when it equals the old
    // one.
    update.bind(1, email).bind(2, PasswordHash::make(newPassword));
    update.run();
    return sqlite3_changes(db_) == 1;
}

bool Store::deleteAccount(const std::string& accountId) {
    std::lock_guard lock(mutex_);
    // Both deletes commit together or, when either throws, roll back together.
    Transaction transaction(*this);
    auto links = prepare("DELETE FROM user_cameras WHERE user_id = ?");
    links.bind(1, accountId);
    links.run();
    // The text id is compared with the id cast to text, so "7" matches id 7 but "07" matches
    // nothing.
    auto remove = prepare("DELETE FROM users WHERE CAST(id AS TEXT) = ?");
    remove.bind(1, accountId);
    remove.run();
    // Read before commit because it counts this DELETE alone; the link rows above are committed
    // even when no account matched.
    const bool removed = sqlite3_changes(db_) == 1;
    transaction.commit();
    return removed;
}
// --- end account screens ---

std::optional<AccountRecord> Store::account(const std::string& email) const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT id, email, password, created FROM users WHERE email = ?");
    query.bind(1, email);
    if (!query.step()) return std::nullopt;
    return accountOf(query);
}

void Store::addPushRegistration(const std::string& playerId, const std::string& code) {
    std::lock_guard lock(mutex_);
    // The pair is the primary key, so adding the same player and code again changes nothing.
    prepare("INSERT OR IGNORE INTO push_registrations (player_id, code) VALUES (?, ?)")
        .bind(1, playerId)
        .bind(2, code)
        .run();
}

void Store::removePushRegistration(const std::string& playerId, const std::string& code) {
    std::lock_guard lock(mutex_);
    prepare("DELETE FROM push_registrations WHERE player_id = ? AND code = ?").bind(1, playerId).bind(2, code).run();
}

std::vector<std::string> Store::pushRegistrations(const std::string& code) const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT player_id FROM push_registrations WHERE code = ? ORDER BY player_id");
    query.bind(1, code);
    std::vector<std::string> players;
    while (query.step()) players.push_back(query.text(0));
    return players;
}

void Store::linkCamera(const std::string& userId, const std::string& code, const std::string& name) {
    std::lock_guard lock(mutex_);
    // A link made again keeps the name it has unless a new one is given.
    prepare(
        "INSERT INTO user_cameras (user_id, code, name) VALUES (?, ?, ?) "
        "ON CONFLICT (user_id, code) DO UPDATE SET name = excluded.name WHERE excluded.name <> ''")
        .bind(1, userId)
        .bind(2, code)
        .bind(3, name)
        .run();
}

std::vector<CameraLink> Store::linkedCameras(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    // An upsert that renames a link keeps its rowid, so links stay in the order of their first
    // insert.
    auto query = prepare("SELECT code, name FROM user_cameras WHERE user_id = ? ORDER BY rowid");
    query.bind(1, userId);
    std::vector<CameraLink> links;
    while (query.step()) links.push_back({userId, query.text(0), query.text(1)});
    return links;
}

bool Store::renameLink(const std::string& userId, const std::string& code, const std::string& name) {
    std::lock_guard lock(mutex_);
    // The name is set as given, an empty one included, unlike linkCamera which keeps the old name
    // for an empty one.
    prepare("UPDATE user_cameras SET name = ? WHERE user_id = ? AND code = ?").bind(1, name).bind(2, userId).bind(3, code).run();
    return sqlite3_changes(db_) > 0;
}

bool Store::unlinkCamera(const std::string& userId, const std::string& code) {
    std::lock_guard lock(mutex_);
    prepare("DELETE FROM user_cameras WHERE user_id = ? AND code = ?").bind(1, userId).bind(2, code).run();
    return sqlite3_changes(db_) > 0;
}

void Store::setCameraFields(const std::string& code, const nlohmann::json& fields) {
    // Checked before locking and before any transaction, so a non-object writes nothing.
    if (!fields.is_object()) throw std::invalid_argument("standin store: camera fields must be an object");
    std::lock_guard lock(mutex_);
    Transaction transaction(*this);
    // Each value is stored as its JSON text: {"volume": 5} stores "5" and {"label": "x"} stores
    // "\"x\"", which cameraFields parses back to the same types.
    for (const auto& [name, value] : fields.items()) {
        prepare(
            "INSERT INTO camera_fields (code, name, value) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (code, name) DO UPDATE SET value = excluded.value")
            .bind(1, code)
            .bind(2, name)
            .bind(3, value.dump())
            .run();
    }
    // An empty object commits a transaction with no writes.
    transaction.commit();
}

nlohmann::json Store::cameraFields(const std::string& code) const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT name, value FROM camera_fields WHERE code = ?");
    query.bind(1, code);
    nlohmann::json fields = nlohmann::json::object();
    while (query.step()) fields[query.text(0)] = nlohmann::json::parse(query.text(1));
    return fields;
}

void Store::addEvent(const std::string& code, const std::string& pushType) {
    std::lock_guard lock(mutex_);
    prepare("INSERT INTO events (code, push_type) VALUES (?, ?)")
        .bind(1, code)
        .bind(2, pushType)
        .run();
}

std::vector<EventRecord> Store::events(const std::string& code) const {
    std::lock_guard lock(mutex_);
    // Autoincrement ids rise with each insert, so id order is arrival order.
    auto query = prepare("SELECT code, push_type, created FROM events WHERE code = ? ORDER BY id");
    query.bind(1, code);
    std::vector<EventRecord> events;
    while (query.step()) events.push_back({query.text(0), query.text(1), query.text(2)});
    return events;
}

void Store::addRecording(const std::string& code, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    prepare("INSERT INTO recordings (code, file_name) VALUES (?, ?)")
        .bind(1, code)
        .bind(2, fileName)
        .run();
}

std::vector<RecordingRecord> Store::recordings(const std::string& code) const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT code, file_name, created FROM recordings WHERE code = ? ORDER BY id");
    query.bind(1, code);
    std::vector<RecordingRecord> recordings;
    while (query.step()) recordings.push_back({query.text(0), query.text(1), query.text(2)});
    return recordings;
}

// --- recordings ---
bool Store::removeRecording(const std::string& code, const std::string& fileName) {
    std::lock_guard lock(mutex_);
    prepare("DELETE FROM recordings WHERE code = ? AND file_name = ?").bind(1, code).bind(2, fileName).run();
    // Deletes every row with that code and file name, so true means at least one was removed.
    return sqlite3_changes(db_) > 0;
}
// --- end recordings ---

void Store::addCameraNotice(const std::string& code, const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    prepare("INSERT INTO camera_notices (code, key, value) VALUES (?, ?, ?)")
        .bind(1, code)
        .bind(2, key)
        .bind(3, value)
        .run();
}

std::vector<CameraNotice> Store::cameraNotices(const std::string& code) const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT code, key, value, created FROM camera_notices WHERE code = ? ORDER BY id");
    query.bind(1, code);
    std::vector<CameraNotice> notices;
    while (query.step()) notices.push_back({query.text(0), query.text(1), query.text(2), query.text(3)});
    return notices;
}

void Store::addMetricsReport(const nlohmann::json& body) {
    std::lock_guard lock(mutex_);
    // The report is kept as its dumped JSON text and parsed back by metricsReports.
    prepare("INSERT INTO metrics_reports (body) VALUES (?)").bind(1, body.dump()).run();
}

std::vector<nlohmann::json> Store::metricsReports() const {
    std::lock_guard lock(mutex_);
    auto query = prepare("SELECT body FROM metrics_reports ORDER BY id");
    std::vector<nlohmann::json> reports;
    while (query.step()) reports.push_back(nlohmann::json::parse(query.text(0)));
    return reports;
}

}  // namespace standin
