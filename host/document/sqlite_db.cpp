/*
 * Wraps SQLite's C interface: SqliteDb owns one connection and SqliteStatement one prepared
 * statement, each released in its destructor. query_integer combines the two for single-value
 * reads.
 */
#include "host/document/sqlite_db.h"

#include <utility>

namespace host {

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    // A failed prepare leaves stmt_ null; prepared() reports it and step() then returns
    // SQLITE_ERROR.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(stmt_);
}

void SqliteStatement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
}

void SqliteStatement::bind(int index, std::span<const std::uint8_t> blob) {
    // With SQLITE_STATIC SQLite does not copy the bytes, so the blob must outlive every step that
    // uses this binding.
    sqlite3_bind_blob64(stmt_, index, blob.data(), blob.size(), SQLITE_STATIC);
}

int SqliteStatement::step() {
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::span<const std::uint8_t> SqliteStatement::blob(int column) const {
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // A NULL column and a zero-length blob both come back as an empty span.
    if (!data || size <= 0) return {};
    return {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)};
}

SqliteDb::~SqliteDb() {
    sqlite3_close_v2(db_);
}

base::Status SqliteDb::open(const std::string& path) {
    // The file exists already: the store never lets SQLite create one under a wrong name.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Without SQLITE_OPEN_CREATE a missing file fails here. When no handle was allocated there is
    // no connection to ask, so SQLite's text for the code is used.
    if (rc != SQLITE_OK) return base::fail(db_ ? error() : sqlite3_errstr(rc));
    sqlite3_extended_result_codes(db_, 1);
    // Waits up to 5000 ms for locks held by other connections before a call reports busy.
    sqlite3_busy_timeout(db_, 5000);
    return {};
}

std::string SqliteDb::error() const {
    return db_ ? sqlite3_errmsg(db_) : "no database";
}

base::Status SqliteDb::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : error();
        sqlite3_free(message);
        return base::fail(text);
    }
    return {};
}

base::Result<std::int64_t> SqliteDb::query_integer(const char* sql) {
    SqliteStatement stmt(db_, sql);
    if (!stmt.prepared()) return base::fail(error());
    const int rc = stmt.step();
    if (rc == SQLITE_ROW) return stmt.integer(0);
    // A query that yields no row reads as 0, the same as a stored 0.
    if (rc == SQLITE_DONE) return std::int64_t{0};
    return base::fail(error());
}

}  // namespace host
