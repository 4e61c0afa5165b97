#pragma once
// One prepared SQLite statement of the store: values are bound in order as parameters, never
// pasted into the text. Every failure is a store::Error with SQLite's message. Internal to the
// store; the database keeps sqlite3 out of its own header.
#include <cstdint>
#include <string>

#include "ObjectSchema.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

class Statement {
public:
    Statement(sqlite3* connection, const std::string& sql);
    // A statement prepared earlier and kept by its owner: reset for its next use, not finalized.
    Statement(sqlite3* connection, sqlite3_stmt* kept);
    ~Statement();

    // Binds the next parameter.
    Statement& bind(const Value& value);
    // True while a result row is ready; false when the statement is done.
    bool step();
    // Steps to the end, for statements that return no rows.
    void run();

    Value column(int index, PropertyType type) const;
    int64_t integerColumn(int index) const;
    std::string textColumn(int index) const;

    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

private:
    [[noreturn]] void fail(const std::string& what) const;

    sqlite3* connection_;
    sqlite3_stmt* statement_ = nullptr;
    bool kept_ = false;
    int nextParameter_ = 1;
};

// Prepares the statement, failing with a store::Error as Statement does.
sqlite3_stmt* prepare(sqlite3* connection, const std::string& sql);
// Runs fixed statements (no values), one or more separated by ';'.
void execute(sqlite3* connection, const std::string& sql);
// A name for a table or column, quoted so that it is only ever read as a name.
std::string quoted(const std::string& identifier);

}  // namespace store
