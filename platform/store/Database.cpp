/*
 * Runs one SQLite connection per Database and turns record operations into SQL. The constructor
 * creates the file owner-only, then upgradeSchema creates or widens a table per declared type
 * inside a write. write() opens BEGIN IMMEDIATE at depth 0 and named savepoints deeper. Each level
 * tracks the records it added: a rollback marks them invalidated, and a commit passes them to the
 * enclosing level. Statement texts per record type and prepared statements per text are cached for
 * the database's life and finalized in the destructor. A process-wide default database opens
 * lazily from a settable default configuration under a mutex.
 */
#include "Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "Error.h"
#include "Statement.h"
#include "platform/base/Paths.h"

namespace store {
namespace {

// The row key of every table; never reused, so a handle on a deleted row cannot find a new one.
constexpr const char* kRowId = "_id";
// Another connection's lock is waited on for up to this long before a statement fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// Dates share REAL with real numbers: they are stored as seconds in a double.
const char* columnType(PropertyType type) {
    switch (type) {
        case PropertyType::text: return "TEXT";
        case PropertyType::integer: return "INTEGER";
        case PropertyType::date:
        case PropertyType::real: return "REAL";
    }
    // Reached only for a value outside the enum; the column is then declared with no type.
    return "";
}

// Examples: "a/b/c.store" gives "a/b", "/c.store" gives "/", and "c.store" gives ".".
std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

struct DefaultState {
    std::mutex mutex;
    std::optional<Configuration> configuration;
    std::shared_ptr<Database> database;
};

DefaultState& defaults() {
    static DefaultState state;
    return state;
}

}  // namespace

std::shared_ptr<Database> Database::open(const Configuration& configuration) {
    // Made with new because the constructor is private. The schema is upgraded before anyone gets
    // the database; if the upgrade throws, the shared pointer destroys it and closes the
    // connection.
    std::shared_ptr<Database> database(new Database(configuration));
    database->upgradeSchema();
    return database;
}

Database::Database(Configuration configuration) : configuration_(std::move(configuration)) {
    base::Paths::ensureDirectory(parentFolder(configuration_.path));
    // SQLite would make the file readable by all; made first, it is private, and so are the
    // journals SQLite makes beside it, which take its mode.
    if (const int fd = ::open(configuration_.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(configuration_.path.c_str(), &connection_, flags, nullptr) != SQLITE_OK) {
        // A null handle means SQLite could not allocate one; any other handle is closed before the
        // throw.
        std::string message = connection_ ? sqlite3_errmsg(connection_) : "out of memory";
        sqlite3_close(connection_);
        throw Error("cannot open " + configuration_.path + ": " + message);
    }
    sqlite3_busy_timeout(connection_, kBusyTimeoutMs);
}

Database::~Database() {
    // Kept statements are finalized first, so the close can release the connection at once.
    for (const auto& [sql, statement] : keptStatements_) sqlite3_finalize(statement);
    sqlite3_close_v2(connection_);
}

sqlite3_stmt* Database::kept(const std::string& sql) const {
    // The first use inserts a null entry, which is then filled. If prepare throws, the entry stays
    // null and a later call prepares it again.
    auto& statement = keptStatements_[sql];
    if (!statement) statement = prepare(connection_, sql);
    return statement;
}

Configuration Database::defaultConfiguration() {
    std::lock_guard lock(defaults().mutex);
    if (defaults().configuration) return *defaults().configuration;
    Configuration configuration;
    // No record types and version 0: the other fields keep their defaults.
    configuration.path = base::Paths::documents() + "/default.store";
    return configuration;
}

void Database::setDefaultConfiguration(Configuration configuration) {
    std::lock_guard lock(defaults().mutex);
    defaults().configuration = std::move(configuration);
    // The next defaultDatabase() opens with the new configuration. Holders of the old database
    // keep it.
    defaults().database.reset();
}

std::shared_ptr<Database> Database::defaultDatabase() {
    {
        // Asked for each record of a merge: the open database is handed out without copying the
        // configuration.
        std::lock_guard lock(defaults().mutex);
        if (defaults().database) return defaults().database;
    }
    // Read outside the lock, because defaultConfiguration() takes the same mutex. The second check
    // covers a thread that opened the database in between.
    Configuration configuration = defaultConfiguration();
    std::lock_guard lock(defaults().mutex);
    // Opened under the lock, so two threads asking at once open the file only once.
    if (!defaults().database) defaults().database = open(configuration);
    return defaults().database;
}

void Database::resetDefaultForTesting() {
    std::lock_guard lock(defaults().mutex);
    defaults().configuration.reset();
    defaults().database.reset();
}

uint32_t Database::schemaVersion() const {
    Statement statement(connection_, "PRAGMA user_version");
    // No row reads as 0, the same as a file that was never versioned.
    return statement.step() ? static_cast<uint32_t>(statement.integerColumn(0)) : 0;
}

void Database::upgradeSchema() {
    const uint32_t stored = schemaVersion();
    const uint32_t wanted = configuration_.schemaVersion;
    // Only a newer file is refused. An equal version still runs the write, which creates any
    // missing tables.
    if (stored > wanted) {
        throw Error(configuration_.path + " has schema version " + std::to_string(stored) +
                    ", newer than the application's " + std::to_string(wanted));
    }
    // Checked before any table is created. A file without tables has no old records, so the
    // migration is skipped.
    const bool isNewFile = !hasAnyTable();
    write([&] {
        for (const ObjectSchema* schema : configuration_.objectTypes) createOrExtendTable(*schema);
        // Runs after the new columns exist, so it can fill them. Example: stored 1 and wanted 3 on
        // an existing file runs migration(*this, 1) once.
        if (!isNewFile && stored < wanted && configuration_.migration) configuration_.migration(*this, stored);
        // A pragma takes no parameters; the version is our own number, not outside text.
        if (stored != wanted) execute(connection_, "PRAGMA user_version = " + std::to_string(wanted));
    });
}

void Database::createOrExtendTable(const ObjectSchema& schema) {
    // The table's existing column names; an empty set means the table does not exist yet.
    std::set<std::string> columns;
    {
        Statement info(connection_, "SELECT name FROM pragma_table_info(?)");
        info.bind(schema.className);
        while (info.step()) columns.insert(info.textColumn(0));
    }
    if (columns.empty()) {
        // AUTOINCREMENT is what keeps row ids from being handed out again after deletes.
        std::string sql = "CREATE TABLE " + quoted(schema.className) + " (" + quoted(kRowId) +
                          " INTEGER PRIMARY KEY AUTOINCREMENT";
        for (const auto& property : schema.properties) {
            sql += ", " + quoted(property.name) + " " + columnType(property.type);
        }
        execute(connection_, sql + ")");
        return;
    }
    // Only missing columns are added. A property dropped from the schema keeps its column, and a
    // changed type leaves the column as it is.
    for (const auto& property : schema.properties) {
        if (columns.count(property.name)) continue;
        execute(connection_, "ALTER TABLE " + quoted(schema.className) + " ADD COLUMN " + quoted(property.name) +
                                 " " + columnType(property.type));
    }
}

bool Database::hasAnyTable() const {
    Statement statement(connection_, "SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1");
    return statement.step();
}

void Database::write(const std::function<void()>& block) {
    // The number of writes already open is this call's level: 0 begins the transaction, and deeper
    // levels open savepoints.
    const size_t level = addedPerLevel_.size();
    // The reference stays valid while nested writes add levels, because levelStatements_ is a
    // deque.
    const LevelStatements& statements = levelStatements(level);
    // Prepared once: a merge of thousands of records nests a savepoint in each.
    Statement(connection_, kept(statements.begin)).run();
    // The level's list is pushed only after begin succeeds, so a failed begin leaves no level to
    // pop.
    addedPerLevel_.emplace_back();
    try {
        block();
        // The commit sits inside the try, so a failing commit rolls the level back just like a
        // throwing block.
        Statement(connection_, kept(statements.commit)).run();
    } catch (...) {
        rollBackLevel(statements.rollBack);
        throw;
    }
    // Records added here pass to the enclosing level, so they are still invalidated if an outer
    // write rolls back.
    commitLevel();
    // Only outermost commits are counted; savepoint releases are not.
    if (level == 0) ++committedTransactions_;
}

// Written once per nesting level: a merge writes each of its thousands of records in a savepoint.
const Database::LevelStatements& Database::levelStatements(size_t level) {
    // Levels are built in order up to the one asked for. Example: a first write nested two deep
    // builds level 0, then savepoints level1 and level2.
    while (levelStatements_.size() <= level) {
        const size_t next = levelStatements_.size();
        if (next == 0) {
            // IMMEDIATE takes the write lock at once, so a busy file fails at begin, after the
            // busy timeout, rather than halfway through the block.
            levelStatements_.push_back({"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"});
            continue;
        }
        const std::string savepoint = "level" + std::to_string(next);
        levelStatements_.push_back(
            {"SAVEPOINT " + savepoint, "RELEASE " + savepoint, "ROLLBACK TO " + savepoint + "; RELEASE " + savepoint});
    }
    return levelStatements_[level];
}

void Database::commitLevel() {
    auto added = std::move(addedPerLevel_.back());
    addedPerLevel_.pop_back();
    if (!addedPerLevel_.empty()) {
        auto& parent = addedPerLevel_.back();
        parent.insert(parent.end(), added.begin(), added.end());
    }
}

void Database::rollBackLevel(const std::string& sql) {
    // SQLite may already have rolled the whole transaction back after an I/O error.
    if (!sqlite3_get_autocommit(connection_)) {
        try {
            execute(connection_, sql);
        } catch (const Error&) {
        }
    }
    // This covers the level's own adds and those passed up by committed inner levels. Their rows
    // are gone, so each surviving record is marked invalidated.
    for (const auto& weak : addedPerLevel_.back()) {
        if (auto record = weak.lock()) record->invalidated_ = true;
    }
    addedPerLevel_.pop_back();
}

void Database::requireWrite(const char* operation) const {
    if (!isInWriteTransaction()) throw std::logic_error(std::string(operation) + " outside a write transaction");
}

void Database::requireDeclared(const ObjectSchema& schema) const {
    for (const ObjectSchema* declared : configuration_.objectTypes) {
        if (declared->className == schema.className) return;
    }
    throw std::logic_error(schema.className + " is not a record type of " + configuration_.path);
}

void Database::add(const std::shared_ptr<Object>& record) {
    requireWrite("add");
    const ObjectSchema& schema = record->objectSchema();
    requireDeclared(schema);
    // Adding a record already stored here does nothing. A record stored in another database, or an
    // invalidated one, is refused.
    if (record->database_.get() == this && !record->invalidated_) return;
    if (record->database_ || record->invalidated_) {
        throw std::logic_error("a " + schema.className + " stored elsewhere cannot be added");
    }
    Statement insert(connection_, kept(statementsOf(schema).insert));
    // The record's own values, bound where they are: a merge adds thousands of records.
    static const Value unset;
    const auto& values = record->unmanagedValues_;
    for (const auto& property : schema.properties) {
        const auto found = values.find(property.name);
        // Values are bound in schema order, which matches the column list statementsOf builds for
        // the insert.
        insert.bind(found == values.end() ? unset : found->second);
    }
    insert.run();
    attach(*record, sqlite3_last_insert_rowid(connection_));
    // The values now live in the row, and the record reads them from there.
    record->unmanagedValues_.clear();
    // Remembered at the current level, so a rollback of this level or any outer one invalidates
    // the record.
    addedPerLevel_.back().push_back(record);
}

// Written once per record type: a merge of thousands of records reads and writes each of them.
const Database::RecordStatements& Database::statementsOf(const ObjectSchema& schema) const {
    // Cached by class name. An empty insert text marks an entry that has not been built yet.
    RecordStatements& texts = recordStatements_[schema.className];
    if (!texts.insert.empty()) return texts;
    const std::string table = quoted(schema.className);
    const std::string byRow = " WHERE " + quoted(kRowId) + " = ?";
    std::string names;
    std::string parameters;
    for (const auto& property : schema.properties) {
        const std::string column = quoted(property.name);
        names += (names.empty() ? "" : ", ") + column;
        parameters += parameters.empty() ? "?" : ", ?";
        // Each property gets its own single-column SELECT and UPDATE keyed by row id.
        texts.read[property.name] = "SELECT " + column + " FROM " + table + byRow;
        texts.write[property.name] = "UPDATE " + table + " SET " + column + " = ?" + byRow;
    }
    texts.contains = "SELECT 1 FROM " + table + byRow;
    texts.insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + parameters + ")";
    return texts;
}

void Database::remove(const Object& record) {
    requireWrite("remove");
    // Handles on the row are not marked here. Object::isInvalidated() finds the missing row by
    // querying for it.
    if (record.database_.get() != this) throw std::logic_error("remove of a record not stored here");
    Statement statement(connection_,
                        "DELETE FROM " + quoted(record.objectSchema().className) + " WHERE " + quoted(kRowId) + " = ?");
    statement.bind(record.rowId_).run();
}

void Database::removeAll() {
    requireWrite("removeAll");
    for (const ObjectSchema* schema : configuration_.objectTypes) {
        // Rows are deleted but the tables stay.
        execute(connection_, "DELETE FROM " + quoted(schema->className));
    }
}

// The conditions are joined with AND using IS, so a null value matches rows whose column is null.
// Example: conditions a=1 and b=null give WHERE a IS ? AND b IS ?.
std::vector<int64_t> Database::rowIds(const ObjectSchema& schema, const Query& query) const {
    requireDeclared(schema);
    std::string sql = "SELECT " + quoted(kRowId) + " FROM " + quoted(schema.className);
    std::vector<Value> values;
    for (const auto& condition : query.conditions()) {
        const Property& property = schema.requireProperty(condition.property);
        // A value of the wrong type is refused before any SQL runs.
        if (!fits(condition.value, property.type)) {
            throw std::logic_error("wrong value type in a query on " + schema.className + "." + property.name);
        }
        sql += values.empty() ? " WHERE " : " AND ";
        sql += quoted(property.name) + " IS ?";
        values.push_back(condition.value);
    }
    sql += " ORDER BY ";
    if (const auto& order = query.order()) {
        sql += quoted(schema.requireProperty(order->property).name) + (order->ascending ? " ASC, " : " DESC, ");
    }
    // The row id is always the last sort key, so equal sort values, or no order at all, come back
    // in insertion order.
    sql += quoted(kRowId) + " ASC";
    if (const auto& limit = query.maximumCount()) {
        sql += " LIMIT ?";
        // The limit is bound as a parameter like the condition values.
        values.push_back(static_cast<int64_t>(*limit));
    }
    Statement statement(connection_, sql);
    for (const auto& value : values) statement.bind(value);
    std::vector<int64_t> ids;
    while (statement.step()) ids.push_back(statement.integerColumn(0));
    return ids;
}

void Database::attach(Object& record, int64_t rowId) {
    // Each record holds its database alive. shared_from_this works only because open() creates the
    // database in a shared pointer.
    record.database_ = shared_from_this();
    record.rowId_ = rowId;
}

Value Database::readValue(const ObjectSchema& schema, int64_t rowId, const Property& property) const {
    Statement statement(connection_, kept(statementsOf(schema).read.at(property.name)));
    statement.bind(rowId);
    // A row that is gone reads as the default Value.
    return statement.step() ? statement.column(0, property.type) : Value{};
}

void Database::writeValue(const ObjectSchema& schema, int64_t rowId, const Property& property, const Value& value) {
    requireWrite("change of a stored record");
    Statement statement(connection_, kept(statementsOf(schema).write.at(property.name)));
    // The value is bound first and the row id second, matching SET column = ? WHERE row id = ?.
    statement.bind(value).bind(rowId).run();
}

bool Database::containsRow(const ObjectSchema& schema, int64_t rowId) const {
    Statement statement(connection_, kept(statementsOf(schema).contains));
    statement.bind(rowId);
    return statement.step();
}

}  // namespace store
