#pragma once
// A full disk for the object database: while a FullStore exists, every SQLite connection the
// process opens is noted, and fill() caps the newest one at the pages its file has (SQLite's
// max_page_count), so the next write that needs a page more fails with "database or disk is
// full", as on a disk with no room left. Make it before the database is opened.
#include <sqlite3.h>

#include <stdexcept>
#include <string>

class FullStore {
public:
    FullStore() {
        newest() = nullptr;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&noteConnection));
    }
    ~FullStore() { sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&noteConnection)); }
    FullStore(const FullStore&) = delete;
    FullStore& operator=(const FullStore&) = delete;

    void fill() const {
        sqlite3* connection = newest();
        if (!connection) throw std::logic_error("FullStore: no database was opened after it was made");
        sqlite3_stmt* pages = nullptr;
        sqlite3_prepare_v2(connection, "PRAGMA page_count", -1, &pages, nullptr);
        const bool counted = sqlite3_step(pages) == SQLITE_ROW;
        const sqlite3_int64 count = counted ? sqlite3_column_int64(pages, 0) : 0;
        sqlite3_finalize(pages);
        if (!counted) throw std::runtime_error("FullStore: the page count cannot be read");
        const std::string cap = "PRAGMA max_page_count = " + std::to_string(count);
        sqlite3_exec(connection, cap.c_str(), nullptr, nullptr, nullptr);
    }

private:
    static sqlite3*& newest() {
        static sqlite3* connection = nullptr;
        return connection;
    }
    static int noteConnection(sqlite3* connection, char**, const sqlite3_api_routines*) {
        newest() = connection;
        return SQLITE_OK;
    }
};
