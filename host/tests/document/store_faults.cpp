/*
 * Opens a document file's SQLite database directly and adds or drops a trigger that aborts every
 * insert into its changes table, so a test can make saving fail and then succeed again.
 */
#include "host/tests/document/store_faults.h"

#include <sqlite3.h>

#include <stdexcept>

namespace store_faults {

namespace {

void run(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + path);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    // The text is copied before sqlite3_free releases it.
    const std::string why = message ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error(why);
}

}  // namespace

void refuse_new_changes(const std::string& path) {
    run(path,
        "CREATE TRIGGER refuse_new_changes BEFORE INSERT ON changes "
        "BEGIN SELECT RAISE(ABORT, 'disk refused the write'); END;");
}

void accept_new_changes(const std::string& path) {
    run(path, "DROP TRIGGER refuse_new_changes;");
}

}  // namespace store_faults
