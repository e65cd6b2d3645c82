#include "host/document/document_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "host/document/sqlite_db.h"

namespace host {

namespace {

// "ODOC": marks a SQLite file as one of ours.
constexpr std::int64_t document_application_id = 0x4F444F43;
// identify refuses any file whose user_version differs from this value.
constexpr std::int64_t schema_version = 1;

// The triggers make every UPDATE or DELETE abort, so rows are only ever added; the UNIQUE hash
// lets save_all skip a change that is already stored.
constexpr const char* schema_sql = R"sql(
CREATE TABLE changes (
    id   INTEGER PRIMARY KEY,
    hash BLOB NOT NULL UNIQUE,
    data BLOB NOT NULL
);
CREATE TRIGGER changes_no_update BEFORE UPDATE ON changes
    BEGIN SELECT RAISE(ABORT, 'the change log is append-only'); END;
CREATE TRIGGER changes_no_delete BEFORE DELETE ON changes
    BEGIN SELECT RAISE(ABORT, 'the change log is append-only'); END;
)sql";

// Added to files of any schema version on first use; older programs never read it.
constexpr const char* settings_sql =
    "CREATE TABLE IF NOT EXISTS host_settings (key TEXT PRIMARY KEY, value BLOB NOT NULL)";

std::string foreign(const std::string& path) {
    return "The document file " + path + " is not a document file of this program; it was left untouched.";
}
// One trailing period is dropped so that the message does not read ".)": a why of "disk I/O
// error." gives "(disk I/O error)".
std::string damaged(const std::string& path, std::string why) {
    if (!why.empty() && why.back() == '.') why.pop_back();
    return "The document file " + path + " is damaged (" + why + "); it was left untouched.";
}

// Why a change could not be saved, in words a user can act on.
std::string save_failure(int code, std::string detail) {
    if (!detail.empty() && detail.back() == '.') detail.pop_back();
    // Masking reduces an extended result code to its primary one: SQLITE_IOERR_WRITE, 778, becomes
    // 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_FULL: return "the disk is full";
        case SQLITE_READONLY: return "the document file can only be read";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "the document file is locked by another program";
        case SQLITE_IOERR: return "the disk could not write it (" + detail + ")";
        default: return "the document file refused it (" + detail + ")";
    }
}

enum class FileKind { Missing, Empty, Sqlite, Other };

base::Result<FileKind> inspect(const std::string& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before ec, because status also sets ec for a missing path, which is not an error
    // here.
    if (status.type() == std::filesystem::file_type::not_found) return FileKind::Missing;
    if (ec) return base::fail("The document file " + path + " cannot be read: " + ec.message() + ".");
    // Folders, sockets and other non-regular paths become Other, which open refuses as foreign.
    if (status.type() != std::filesystem::file_type::regular) return FileKind::Other;
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::fail("The document file " + path + " cannot be read.");
    char header[16] = {};
    in.read(header, sizeof header);
    // A zero-byte file is accepted; SQLite opens it as an empty database, which identify then
    // claims.
    if (in.gcount() == 0) return FileKind::Empty;
    // The 16 bytes must equal the SQLite file header, including the literal's closing NUL; a
    // shorter or different file is Other.
    if (in.gcount() == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0) return FileKind::Sqlite;
    return FileKind::Other;
}

base::Status create_empty_file(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // Only a missing parent is created, and only the innermost folder is set to 0700; any folders
    // created above it keep their default mode.
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return base::fail("The folder " + parent.string() + " cannot be created: " + ec.message() + ".");
        ::chmod(parent.c_str(), 0700);
    }
    // O_EXCL with EEXIST tolerated: if another process creates the file first, that file is used
    // as it stands.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
        return base::fail("The document file " + path + " cannot be created: " + std::strerror(errno) + ".");
    }
    if (fd >= 0) ::close(fd);
    return {};
}

}  // namespace

// last_row is the highest row id already read, data_version the value seen at the last open or
// refresh, and unkept_import an index into document.changes().
struct DocumentStore::State {
    std::string path;
    SqliteDb db;
    Document document;
    std::int64_t last_row = 0;
    std::int64_t data_version = 0;
    std::optional<std::size_t> unkept_import;  // the first imported change not yet in the file

    // Claims an empty database for this program. Another instance may be doing the same; the
    // immediate transaction makes one of them win and the other find the schema in place.
    base::Status initialise() {
        // The journal mode is set before BEGIN because SQLite cannot switch into WAL inside a
        // transaction.
        if (auto s = db.exec("PRAGMA journal_mode=WAL"); !s) return s;
        if (auto s = db.exec("BEGIN IMMEDIATE"); !s) return s;
        auto id = db.query_integer("PRAGMA application_id");
        auto tables = db.query_integer("SELECT count(*) FROM sqlite_schema");
        if (!id || !tables) {
            (void)db.exec("ROLLBACK");
            return base::fail(damaged(path, db.error()));
        }
        // Rechecked inside the transaction; if another instance claimed the file first, nothing is
        // written and the COMMIT simply ends the transaction.
        if (*id == 0 && *tables == 0) {
            const std::string claim = std::string(schema_sql) +
                                      "PRAGMA application_id=" + std::to_string(document_application_id) +
                                      ";PRAGMA user_version=" + std::to_string(schema_version) + ";";
            if (auto s = db.exec(claim.c_str()); !s) {
                (void)db.exec("ROLLBACK");
                return s;
            }
        }
        return db.exec("COMMIT");
    }

    // Checks without a transaction first, so an already claimed file costs no write lock; a
    // database with tables but an application id of 0 is not claimed and fails as foreign.
    base::Status identify() {
        auto id = db.query_integer("PRAGMA application_id");
        auto tables = db.query_integer("SELECT count(*) FROM sqlite_schema");
        if (!id || !tables) return base::fail(damaged(path, db.error()));
        if (*id == 0 && *tables == 0) {
            if (auto s = initialise(); !s) return base::fail(damaged(path, s.error()));
            // Read again because the claim may have been made by another instance rather than this
            // one.
            id = db.query_integer("PRAGMA application_id");
            if (!id) return base::fail(damaged(path, db.error()));
        }
        if (*id != document_application_id) return base::fail(foreign(path));
        auto version = db.query_integer("PRAGMA user_version");
        if (!version) return base::fail(damaged(path, db.error()));
        if (*version != schema_version) {
            return base::fail("The document file " + path +
                              " was written by another version of this program; it was left untouched.");
        }
        return {};
    }

    // Applies every row after last_row. Rows hold their hash so damage is caught here.
    base::Result<bool> load_new_rows() {
        // Rows come in id order from last_row onward, so a reload never rereads rows already seen.
        SqliteStatement rows(db.handle(), "SELECT id, hash, data FROM changes WHERE id > ?1 ORDER BY id");
        if (!rows.prepared()) return base::fail(damaged(path, db.error()));
        rows.bind(1, last_row);
        bool changed = false;
        int rc = SQLITE_ROW;
        while ((rc = rows.step()) == SQLITE_ROW) {
            const std::int64_t row = rows.integer(0);
            const auto stored_hash = rows.blob(1);
            const auto data = rows.blob(2);
            // The hash is recomputed from the data, and the whole load fails on any mismatch.
            const ChangeHash hash = hash_bytes(data);
            if (!std::equal(hash.begin(), hash.end(), stored_hash.begin(), stored_hash.end())) {
                return base::fail(damaged(path, "change " + std::to_string(row) + " does not match its hash"));
            }
            // Advanced before the skip below, so known rows are not read again next time.
            last_row = row;
            // Changes this instance wrote itself, or imported, are already in the document.
            if (document.has_change(hash)) continue;
            auto report = document.apply_change(data);
            // One refused row fails the load; rows applied before it stay in the document.
            if (!report) return base::fail(damaged(path, "change " + std::to_string(row) + ": " + report.error()));
            // A change that only waits for its dependencies does not count as a change.
            changed = changed || report->applied > 0;
        }
        // Any step result other than SQLITE_DONE means the read stopped on an error.
        if (rc != SQLITE_DONE) return base::fail(damaged(path, db.error()));
        return changed;
    }

    // One transaction per change. The file's time is touched once the change is visible, so
    // that an instance watching the file hears of it after it can read it.
    base::Status save(const EncodedChange& change) { return save_all(std::span(&change, 1)); }

    // Changes received together share one transaction: one wait for the disk, not one each.
    base::Status save_all(std::span<const EncodedChange> changes) {
        // The cause is taken before ROLLBACK, which could replace the connection's error.
        const auto failed = [this] {
            std::string cause = save_failure(db.error_code(), db.error());
            (void)db.exec("ROLLBACK");
            return base::fail(std::move(cause));
        };
        if (!db.exec("BEGIN IMMEDIATE")) return failed();
        for (const EncodedChange& change : changes) {
            // INSERT OR IGNORE: a hash already in the file, perhaps written by another instance,
            // is skipped rather than failing the batch.
            SqliteStatement insert(db.handle(), "INSERT OR IGNORE INTO changes (hash, data) VALUES (?1, ?2)");
            if (!insert.prepared()) return failed();
            insert.bind(1, change.hash);
            insert.bind(2, change.bytes);
            if (insert.step() != SQLITE_DONE) return failed();
        }
        if (!db.exec("COMMIT")) return failed();
        (void)::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
        return {};
    }
};

base::Result<DocumentStore> DocumentStore::open(const std::string& path, StoreOptions options) {
    auto kind = inspect(path);
    if (!kind) return std::move(kind).take_error();
    // Neither an empty nor a SQLite file, so nothing is written to it.
    if (*kind == FileKind::Other) return base::fail(foreign(path));
    if (*kind == FileKind::Missing) {
        if (auto s = create_empty_file(path); !s) return std::move(s).take_error();
    }

    auto state = std::make_unique<State>();
    state->path = path;
    if (auto s = state->db.open(path); !s) {
        return base::fail("The document file " + path + " cannot be opened: " + s.error() + ".");
    }
    if (auto s = state->identify(); !s) return std::move(s).take_error();
    // Set on every open, not only when initialise claimed the file.
    if (auto s = state->db.exec("PRAGMA journal_mode=WAL"); !s) return base::fail(damaged(path, s.error()));
    // With FULL, each commit waits for the disk; NORMAL may lose the last commits on power loss
    // but keeps the file consistent.
    if (auto s = state->db.exec(options.sync_each_commit ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        !s) {
        return base::fail(damaged(path, s.error()));
    }
    // Recorded as the baseline before loading, so refresh sees only later writes.
    auto version = state->db.query_integer("PRAGMA data_version");
    if (!version) return base::fail(damaged(path, state->db.error()));
    state->data_version = *version;
    // last_row starts at 0, so this replays every row in the file.
    if (auto loaded = state->load_new_rows(); !loaded) return std::move(loaded).take_error();
    return DocumentStore(std::move(state));
}

DocumentStore::DocumentStore(std::unique_ptr<State> state) : state_(std::move(state)) {}
DocumentStore::~DocumentStore() = default;
DocumentStore::DocumentStore(DocumentStore&&) noexcept = default;
DocumentStore& DocumentStore::operator=(DocumentStore&&) noexcept = default;

Document& DocumentStore::document() {
    return state_->document;
}
const Document& DocumentStore::document() const {
    return state_->document;
}
const std::string& DocumentStore::path() const {
    return state_->path;
}

bool DocumentStore::read_only() const {
    return state_->db.read_only();
}

// True when a change was written, false when there were no open edits.
base::Result<bool> DocumentStore::commit() {
    // Imports go first, so that the file lists every change after those it builds on.
    if (auto kept = keep_imports(); !kept) return std::move(kept).take_error();
    // save runs as the persist step; if it fails the document takes back the open edits and the
    // error is returned.
    auto committed = state_->document.commit([this](const EncodedChange& change) { return state_->save(change); });
    if (!committed) return std::move(committed).take_error();
    return committed->has_value();
}

base::Result<bool> DocumentStore::refresh() {
    // Required because Document::apply_change refuses while an edit is uncommitted.
    if (state_->document.has_uncommitted()) return base::fail("Commit the open edits before refreshing the document.");
    auto version = state_->db.query_integer("PRAGMA data_version");
    if (!version) return base::fail("The document file " + state_->path + " cannot be read: " + state_->db.error());
    // An unchanged data_version means no other connection wrote, so no rows are queried.
    if (*version == state_->data_version) return false;
    state_->data_version = *version;
    return state_->load_new_rows();
}

// The received change only enters the document here; it reaches the file at the next commit
// through keep_imports.
base::Result<ApplyReport> DocumentStore::import_change(ByteView encoded) {
    Document& document = state_->document;
    const std::size_t known = document.changes().size();
    auto report = document.apply_change(encoded);
    // Only the first unsaved index is kept: with 5 known changes and 3 released, indexes 5 to 7
    // are unkept, and a later import leaves the start at 5. A change that only waits adds nothing
    // and sets nothing.
    if (report && document.changes().size() > known && !state_->unkept_import) state_->unkept_import = known;
    return report;
}

base::Status DocumentStore::keep_imports() {
    if (!state_->unkept_import) return {};
    const auto& changes = state_->document.changes();
    const std::size_t first = *state_->unkept_import;
    // Every change from first onward is saved; rows loaded by refresh in between are already in
    // the file and are ignored by the insert.
    auto saved = state_->save_all(std::span(changes).subspan(first));
    if (!saved) return base::fail("received changes could not be kept: " + saved.error());
    // Cleared only after success, so a failed save is retried at the next commit.
    state_->unkept_import.reset();
    return {};
}

// Returns an empty string when the table does not exist, the key is absent or the read fails, so
// an empty stored value looks the same as none.
std::string DocumentStore::setting(std::string_view key) const {
    // The key arrives as a blob and is cast so it compares equal to the TEXT primary key.
    SqliteStatement select(state_->db.handle(), "SELECT value FROM host_settings WHERE key = CAST(?1 AS TEXT)");
    if (!select.prepared()) return {};  // no setting was ever made
    select.bind(1, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    if (select.step() != SQLITE_ROW) return {};
    const auto value = select.blob(0);
    return std::string(value.begin(), value.end());
}

base::Status DocumentStore::set_setting(std::string_view key, std::string_view value) {
    const auto failed = [this] { return base::fail(save_failure(state_->db.error_code(), state_->db.error())); };
    // Idempotent, so the table exists before the first write whatever schema version made the
    // file.
    if (!state_->db.exec(settings_sql)) return failed();
    SqliteStatement upsert(state_->db.handle(),
                           "INSERT INTO host_settings (key, value) VALUES (CAST(?1 AS TEXT), ?2) "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!upsert.prepared()) return failed();
    upsert.bind(1, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    upsert.bind(2, std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    if (upsert.step() != SQLITE_DONE) return failed();
    return {};
}

base::Result<ActorId> DocumentStore::replica_identity() {
    const auto read = [this]() -> std::optional<ActorId> {
        const std::string stored = setting("replica");
        ActorId id{};
        // A stored value of the wrong length is treated as absent.
        if (stored.size() != id.size()) return std::nullopt;
        std::copy(stored.begin(), stored.end(), id.begin());
        return id;
    };
    // Reads without a transaction first, so an identity already set costs no write lock.
    if (auto id = read()) return *id;
    // Two instances may start together; the immediate transaction lets the first one choose.
    SqliteDb& db = state_->db;
    const auto failed = [&db] {
        std::string cause = save_failure(db.error_code(), db.error());
        (void)db.exec("ROLLBACK");
        return base::fail("the document file cannot keep its sync identity: " + cause);
    };
    if (!db.exec("BEGIN IMMEDIATE")) return failed();
    if (!db.exec(settings_sql)) return failed();
    // Rechecked under the write lock in case another instance stored an identity meanwhile.
    if (auto existing = read()) {
        if (!db.exec("COMMIT")) return failed();
        return *existing;
    }
    const ActorId id = random_actor();
    SqliteStatement insert(db.handle(), "INSERT INTO host_settings (key, value) VALUES ('replica', ?1)");
    if (!insert.prepared()) return failed();
    insert.bind(1, id);
    if (insert.step() != SQLITE_DONE) return failed();
    if (!db.exec("COMMIT")) return failed();
    return id;
}

base::Result<std::string> default_document_path(std::string_view application_id) {
    // Refuses identifiers that would not be a single folder name, such as "..", "a/b" or one
    // holding a NUL.
    if (application_id.empty() || application_id == "." || application_id == ".." ||
        application_id.find('/') != std::string_view::npos || application_id.find('\0') != std::string_view::npos) {
        return base::fail("The application identifier cannot name a folder.");
    }
    std::filesystem::path base;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME is used only when absolute; otherwise HOME=/home/u with identifier notes gives
    // /home/u/.local/share/notes/document.sqlite3.
    if (data_home && data_home[0] == '/') {
        base = data_home;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/')
            return base::fail("Neither XDG_DATA_HOME nor HOME names a folder for the document.");
        base = std::filesystem::path(home) / ".local" / "share";
    }
    return (base / application_id / "document.sqlite3").string();
}

}  // namespace host
