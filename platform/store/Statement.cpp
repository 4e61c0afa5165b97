/*
 * Wraps SQLite's prepare, bind, step and column calls behind Statement, and turns every result
 * that is not OK into a store::Error carrying the connection's message. A statement either owns
 * its sqlite3_stmt and finalizes it when destroyed, or borrows a kept one, which the destructor
 * resets and clears so its owner can bind it afresh. Parameters are bound from left to right
 * starting at index 1, so callers must bind in the order the placeholders appear.
 */
#include "Statement.h"

#include <sqlite3.h>

#include "Error.h"

namespace store {

Statement::Statement(sqlite3* connection, const std::string& sql)
    : connection_(connection), statement_(prepare(connection, sql)) {}

Statement::Statement(sqlite3* connection, sqlite3_stmt* kept) : connection_(connection), statement_(kept), kept_(true) {}

Statement::~Statement() {
    if (!kept_) {
        sqlite3_finalize(statement_);
        return;
    }
    // Resetting and clearing lets the kept statement's next use start from the beginning, with no
    // parameter values left over from this use.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

sqlite3_stmt* prepare(sqlite3* connection, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        throw Error(std::string("database prepare failed: ") + sqlite3_errmsg(connection));
    }
    return statement;
}

Statement& Statement::bind(const Value& value) {
    // SQLite numbers parameters from 1, and each call takes the next index: the second bind on a
    // statement fills ?2.
    const int index = nextParameter_++;
    int result = SQLITE_OK;
    if (auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be destroyed before the
        // statement is stepped.
        result = sqlite3_bind_text64(statement_, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (auto* integer = std::get_if<int64_t>(&value)) {
        result = sqlite3_bind_int64(statement_, index, *integer);
    } else if (auto* real = std::get_if<double>(&value)) {
        result = sqlite3_bind_double(statement_, index, *real);
    } else {
        // Only std::monostate reaches this branch, and it is bound as SQL NULL.
        result = sqlite3_bind_null(statement_, index);
    }
    if (result != SQLITE_OK) fail("bind");
    return *this;
}

bool Statement::step() {
    switch (sqlite3_step(statement_)) {
        case SQLITE_ROW: return true;
        case SQLITE_DONE: return false;
        // Any other result code throws, and fail never returns.
        default: fail("step");
    }
}

void Statement::run() {
    while (step()) {
    }
}

Value Statement::column(int index, PropertyType type) const {
    // A NULL column reads as null whatever the property's type, so an unset property never comes
    // back as an empty string or a zero.
    if (sqlite3_column_type(statement_, index) == SQLITE_NULL) return {};
    switch (type) {
        case PropertyType::text: return textColumn(index);
        case PropertyType::integer: return static_cast<int64_t>(sqlite3_column_int64(statement_, index));
        case PropertyType::date:
        case PropertyType::real: return sqlite3_column_double(statement_, index);
    }
    return {};
}

int64_t Statement::integerColumn(int index) const { return sqlite3_column_int64(statement_, index); }

std::string Statement::textColumn(int index) const {
    const auto* text = sqlite3_column_text(statement_, index);
    const int length = sqlite3_column_bytes(statement_, index);
    // A null pointer from SQLite gives an empty string. The byte count keeps any zero bytes inside
    // the text.
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length)) : std::string();
}

void Statement::fail(const std::string& what) const {
    throw Error("database " + what + " failed: " + sqlite3_errmsg(connection_));
}

void execute(sqlite3* connection, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Prefers the message that sqlite3_exec allocated, which must be released with
        // sqlite3_free before the throw.
        std::string text = message ? message : sqlite3_errmsg(connection);
        sqlite3_free(message);
        throw Error("database statement failed: " + text);
    }
}

std::string quoted(const std::string& identifier) {
    std::string result = "\"";
    for (char c : identifier) {
        result += c;
        // Doubles each embedded quote: the name a"b comes out as "a""b", so no character inside
        // the name can end it early.
        if (c == '"') result += '"';
    }
    return result + "\"";
}

}  // namespace store
