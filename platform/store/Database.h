#pragma once
// The object database: typed records (store::Object) in one SQLite file, a table per record
// type. Opening brings a file of an older schema version up to the configured one and keeps its
// records. Every change happens inside write(), which commits when its block returns and rolls
// back when it throws; writes nest, and a nested block that throws undoes only its own changes.
// Every value reaches SQLite as a bound parameter. A database and its records belong to the
// thread that opened it (the main thread, in the application).
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Configuration.h"
#include "Object.h"
#include "Query.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Database : public std::enable_shared_from_this<Database> {
public:
    // Makes the file and its folder when missing. store::Error when the file cannot be used or
    // holds a newer schema version than the configuration.
    static std::shared_ptr<Database> open(const Configuration& configuration);

    // "<documents>/default.store", version 0 and no record types until the application sets its own.
    static Configuration defaultConfiguration();
    // The next defaultDatabase() opens with it.
    static void setDefaultConfiguration(Configuration configuration);
    // Opened on first ask and kept until the default configuration changes.
    static std::shared_ptr<Database> defaultDatabase();
    static void resetDefaultForTesting();

    const Configuration& configuration() const { return configuration_; }
    // The version stored in the file.
    uint32_t schemaVersion() const;

    void write(const std::function<void()>& block);
    bool isInWriteTransaction() const { return !addedPerLevel_.empty(); }
    // How many outermost write transactions committed since the database was opened.
    uint64_t committedTransactions() const { return committedTransactions_; }

    // Stores an in-memory record, which becomes a handle on its new row. A record already stored
    // here stays as it is. Inside write() only (std::logic_error otherwise).
    void add(const std::shared_ptr<Object>& record);
    // Deletes the record's row; every handle on it is then invalidated. Inside write() only.
    void remove(const Object& record);
    // Deletes every record of every declared type. Inside write() only.
    void removeAll();

    template <class Record>
    std::vector<std::shared_ptr<Record>> objects(const Query& query = {}) {
        std::vector<std::shared_ptr<Record>> records;
        for (int64_t rowId : rowIds(Record::schema(), query)) {
            auto record = std::make_shared<Record>();
            attach(*record, rowId);
            records.push_back(std::move(record));
        }
        return records;
    }

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

private:
    friend class Object;

    explicit Database(Configuration configuration);
    void upgradeSchema();
    void createOrExtendTable(const ObjectSchema& schema);
    bool hasAnyTable() const;

    void commitLevel();
    void rollBackLevel(const std::string& sql);

    void requireWrite(const char* operation) const;
    void requireDeclared(const ObjectSchema& schema) const;
    std::vector<int64_t> rowIds(const ObjectSchema& schema, const Query& query) const;
    void attach(Object& record, int64_t rowId);

    // The statements a record's every read and change runs, prepared once each.
    sqlite3_stmt* kept(const std::string& sql) const;
    // The texts of the statements above for one record type.
    struct RecordStatements {
        std::string insert;
        std::string contains;
        std::unordered_map<std::string, std::string> read;  // by property
        std::unordered_map<std::string, std::string> write;
    };
    const RecordStatements& statementsOf(const ObjectSchema& schema) const;
    // What opens, commits and rolls back a write at one nesting level (a savepoint inside another write).
    struct LevelStatements {
        std::string begin;
        std::string commit;
        std::string rollBack;
    };
    const LevelStatements& levelStatements(size_t level);
    Value readValue(const ObjectSchema& schema, int64_t rowId, const Property& property) const;
    void writeValue(const ObjectSchema& schema, int64_t rowId, const Property& property, const Value& value);
    bool containsRow(const ObjectSchema& schema, int64_t rowId) const;

    Configuration configuration_;
    sqlite3* connection_ = nullptr;
    // Records added at each level of the open write transactions, invalidated if it rolls back.
    std::vector<std::vector<std::weak_ptr<Object>>> addedPerLevel_;
    uint64_t committedTransactions_ = 0;
    mutable std::unordered_map<std::string, sqlite3_stmt*> keptStatements_;
    mutable std::unordered_map<std::string, RecordStatements> recordStatements_;
    // A deque: a nested write adds a level while the outer one holds its own.
    std::deque<LevelStatements> levelStatements_;
};

}  // namespace store
