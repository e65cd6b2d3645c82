#pragma once
// A thin owner of a SQLite connection and its prepared statements. Internal to the store.
#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/base/result.h"

namespace host {

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool prepared() const { return stmt_ != nullptr; }
    void bind(int index, std::int64_t value);
    void bind(int index, std::span<const std::uint8_t> blob);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    std::int64_t integer(int column) const;
    std::span<const std::uint8_t> blob(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
public:
    SqliteDb() = default;
    ~SqliteDb();
    SqliteDb(SqliteDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    SqliteDb& operator=(SqliteDb&&) = delete;

    base::Status open(const std::string& path);
    sqlite3* handle() const { return db_; }
    std::string error() const;
    // The extended result code of the last call that failed.
    int error_code() const { return db_ ? sqlite3_extended_errcode(db_) : SQLITE_CANTOPEN; }
    bool read_only() const { return db_ && sqlite3_db_readonly(db_, "main") == 1; }
    // Runs statements that return no rows of interest.
    base::Status exec(const char* sql);
    // The first column of the first row of a single-value query.
    base::Result<std::int64_t> query_integer(const char* sql);

private:
    sqlite3* db_ = nullptr;
};

}  // namespace host
