/*
 * Tests the SQLite-backed DocumentStore from end to end. Opening a path creates or loads a
 * document, commit() writes pending edits to the file, refresh() pulls in changes that other
 * instances wrote to the same file, and import_change() with keep_imports() brings in changes made
 * elsewhere. Each test works on its own file in a fresh temporary folder, and several tests open
 * two or more stores on one path to check that they share what is committed while each writes
 * under its own actor. Helpers read, write or run raw SQL on the file to build foreign or damaged
 * files, which open must refuse without changing a byte. A forked child that is killed mid-burst
 * checks that committed changes survive a crash.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "host/document/document_store.h"
#include "host/document/text_diff.h"
#include "host/tests/document/document_test_support.h"
#include "tools/testsupport/isolated_env.h"

namespace {

using doctest_support::describe;
using host::DocumentStore;
using host::ObjId;
using host::ObjType;

// The top-level map that every key path in these tests starts from.
const ObjId root = ObjId::root();

// Each call makes a new temporary folder, so tests never share a file. The file itself does not
// exist yet, so the first open creates it.
std::string fresh_path() {
    return testsupport::make_temp_dir("document") + "/document.sqlite3";
}

// Unwraps the result of DocumentStore::open. A failure becomes an exception carrying the error
// text, which stops the test at the open that failed.
DocumentStore open_store(const std::string& path) {
    auto store = DocumentStore::open(path);
    if (!store) throw std::runtime_error(store.error());
    return std::move(store).value();
}

// Reads the whole file as raw bytes, so a before/after comparison catches any changed byte. A
// missing file reads as an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates the file and writes exactly these bytes, creating the file if needed.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Opens the file directly through SQLite, bypassing DocumentStore, to plant states the store never
// writes itself. A failing ASSERT_EQ returns from this helper only, not from the calling test.
void run_sql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
}

TEST(DocumentStore, ReopeningReproducesTheDocumentAndItsHeads) {
    const std::string path = fresh_path();
    std::string content;
    std::vector<host::ChangeHash> heads;
    std::uint64_t operations = 0;
    {
        DocumentStore store = open_store(path);
        host::Document& doc = store.document();
        const ObjId map = doc.put_object(root, "connections", ObjType::Map).value();
        const ObjId name = doc.put_object(map, "p", ObjType::Text).value();
        ASSERT_TRUE(host::splice_text_diffed(doc, name, "Build server").ok());
        // The first commit writes the map, the text and its splice as one change, and returns true
        // because something was written.
        EXPECT_EQ(store.commit().value(), true);
        ASSERT_TRUE(doc.put(map, "port", std::int64_t{22}).ok());
        ASSERT_TRUE(doc.put(root, "other", 1.5).ok());
        EXPECT_EQ(store.commit().value(), true);
        EXPECT_EQ(store.commit().value(), false);  // nothing new to write
        // The snapshot is taken inside the scope, before the store is destroyed at the closing
        // brace. The reopened store must match all three values.
        content = describe(doc);
        heads = doc.heads();
        operations = doc.operation_count();
    }
    DocumentStore again = open_store(path);
    EXPECT_EQ(describe(again.document()), content);
    EXPECT_EQ(again.document().heads(), heads);
    EXPECT_EQ(again.document().operation_count(), operations);
    // Only the two commits that returned true produced a change.
    EXPECT_EQ(again.document().changes().size(), 2u);
}

TEST(DocumentStore, EachInstanceWritesUnderAFreshActorAndSeesTheOthersOnRefresh) {
    const std::string path = fresh_path();
    DocumentStore first = open_store(path);
    // Two live stores on one path at the same time.
    DocumentStore second = open_store(path);
    EXPECT_NE(first.document().actor(), second.document().actor());

    // Nothing has been committed yet, so there is nothing to pull in.
    EXPECT_EQ(second.refresh().value(), false);
    ASSERT_TRUE(first.document().put(root, "k", std::string("from first")).ok());
    ASSERT_TRUE(first.commit().ok());
    EXPECT_EQ(first.refresh().value(), false);  // its own change is no news
    EXPECT_EQ(second.refresh().value(), true);
    EXPECT_EQ(describe(second.document()), describe(first.document()));
    EXPECT_EQ(second.refresh().value(), false);

    // Concurrent edits from both converge once each has refreshed.
    ASSERT_TRUE(first.document().put(root, "a", true).ok());
    ASSERT_TRUE(second.document().put(root, "b", false).ok());
    ASSERT_TRUE(first.commit().ok());
    ASSERT_TRUE(second.commit().ok());
    // This leaves second with an open edit on top of its committed change.
    ASSERT_TRUE(second.document().put(root, "open", true).ok());
    EXPECT_FALSE(second.refresh().ok());  // uncommitted edits must be committed first
    ASSERT_TRUE(second.commit().ok());
    // Each store now pulls in the change the other committed concurrently, so both return true.
    EXPECT_EQ(first.refresh().value(), true);
    EXPECT_EQ(second.refresh().value(), true);
    EXPECT_EQ(describe(first.document()), describe(second.document()));
    EXPECT_EQ(first.document().heads(), second.document().heads());

    // A store opened after both have committed loads everything they wrote.
    DocumentStore third = open_store(path);
    EXPECT_EQ(describe(third.document()), describe(first.document()));
}

// A child commits changes as fast as it can and reports each commit; it is killed mid-burst.
// Every reported change must be in the file, and the file must open to a gap-free prefix.
TEST(DocumentStore, ChangesCommittedBeforeAKillSurviveIt) {
    // The file is created and closed before the fork, so the child opens an existing file rather
    // than creating it.
    const std::string path = fresh_path();
    { DocumentStore create = open_store(path); }
    // The child writes the index of each change to this pipe only after commit has returned, so
    // every index the parent reads was already committed.
    int reports[2];
    ASSERT_EQ(pipe(reports), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed. It exits on its own only with code 2, 3 or 4, on a
    // failed open, edit/commit or report.
    if (child == 0) {
        close(reports[0]);
        auto store = DocumentStore::open(path);
        if (!store) _exit(2);
        for (std::uint32_t i = 0;; ++i) {
            char key[32];
            // Six zero-padded digits make byte order match numeric order, e.g. "k000009" before
            // "k000010". The check of keys[i] below relies on this.
            std::snprintf(key, sizeof key, "k%06u", i);
            if (!store->document().put(root, key, std::int64_t(i)).ok() || !store->commit().ok()) _exit(3);
            if (write(reports[1], &i, sizeof i) != sizeof i) _exit(4);
        }
    }
    close(reports[1]);
    std::uint32_t last = 0;
    std::uint32_t count = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Stops after 200 reports or 60 seconds. A short read means the child has exited and its end
    // of the pipe is closed.
    while (count < 200 && std::chrono::steady_clock::now() < deadline) {
        if (read(reports[0], &last, sizeof last) != sizeof last) break;
        ++count;
    }
    // SIGKILL gives the child no chance to finish a write or close the store, so the file is left
    // as a crash would leave it.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(reports[0]);
    // A count below 200 means the child stopped on its own or the deadline passed. The status then
    // shows how the child ended.
    ASSERT_EQ(count, 200u) << "the child stopped early with status " << status;

    DocumentStore after = open_store(path);
    const auto keys = after.document().keys(root);
    // last is the index of the final reported commit, so the file must hold at least last+1 keys:
    // last=199 needs at least 200. Extra keys are commits made after the last report and before
    // the kill.
    ASSERT_GT(keys.size(), last);
    // Key i must be the zero-padded name of i, holding the value i. Any gap or stray key breaks
    // this at the first mismatch.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "k%06zu", i);
        ASSERT_EQ(keys[i], expected);
        const auto value = std::get<host::ScalarValue>(*after.document().get(root, keys[i]));
        ASSERT_EQ(std::get<std::int64_t>(value), static_cast<std::int64_t>(i));
    }
}

TEST(DocumentStore, ForeignOrDamagedFilesAreRefusedAndLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    // Builds a maker that first writes a valid store file holding one committed change, then runs
    // the given SQL on that file.
    const auto ours_with = [](const char* sql) {
        return [sql](const std::string& path) {
            {
                DocumentStore store = open_store(path);
                ASSERT_TRUE(store.document().put(root, "k", true).ok());
                ASSERT_TRUE(store.commit().ok());
            }
            run_sql(path, sql);
        };
    };
    // Each maker leaves a file that open must refuse: not SQLite at all, SQLite without the
    // store's tables, or the store's own file with one thing damaged.
    const std::vector<Case> cases = {
        {"text file", [](const std::string& p) { write_file(p, "name = server\n"); }},
        {"short binary", [](const std::string& p) { write_file(p, std::string("\0\1\2", 3)); }},
        {"foreign database",
         [](const std::string& p) { run_sql(p, "CREATE TABLE notes(t TEXT); INSERT INTO notes VALUES('x');"); }},
        {"newer schema", ours_with("PRAGMA user_version=2;")},
        {"change not matching its hash", ours_with("INSERT INTO changes(hash, data) VALUES (zeroblob(32), x'01');")},
        {"change that does not decode",
         ours_with("DROP TRIGGER changes_no_update; UPDATE changes SET data = x'0102', hash = "
                   "x'a12871fee210fb8619291eaea194581cbd2531e4b23759d225f6806923f63222';")},
        {"damaged pages",
         [ours_with](const std::string& p) {
             ours_with("")(p);
             std::string bytes = read_file(p);
             // The size check keeps the overwritten range inside the file. The fill then replaces
             // bytes 4096 to 8191 with a filler byte.
             ASSERT_GT(bytes.size(), 4096u * 2);
             std::fill(bytes.begin() + 4096, bytes.begin() + 8192, '\x5A');
             write_file(p, bytes);
         }},
    };
    // For every case, open must fail, the error must name the path and contain "left untouched",
    // and the file must read back byte for byte as before.
    for (const Case& c : cases) {
        const std::string path = fresh_path();
        c.make(path);
        const std::string before = read_file(path);
        auto store = DocumentStore::open(path);
        ASSERT_FALSE(store.ok()) << c.name;
        EXPECT_NE(store.error().find(path), std::string::npos) << c.name << ": " << store.error();
        EXPECT_NE(store.error().find("left untouched"), std::string::npos) << c.name << ": " << store.error();
        EXPECT_EQ(read_file(path), before) << c.name;
    }
}

TEST(DocumentStore, OpeningANewPathCreatesAPrivateFileInMissingFolders) {
    // The folders a and b do not exist yet, so open must create them along the way.
    const std::string path = testsupport::make_temp_dir("document") + "/a/b/document.sqlite3";
    { DocumentStore store = open_store(path); }
    // The mask keeps only the permission bits. Only owner read and write may remain, i.e. mode
    // 0600.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(DocumentStore::open(path).ok());
    // A zero-byte file at the path is accepted as well.
    write_file(path + ".empty", "");
    EXPECT_TRUE(DocumentStore::open(path + ".empty").ok());  // an empty file holds nothing to lose
}

TEST(DocumentPath, FollowsXdgDataHomeWithAHomeFallback) {
    const std::string home = testsupport::make_temp_dir("home");
    testsupport::ScopedEnv set_home("HOME", home.c_str());
    {
        // An absolute XDG_DATA_HOME is used as given, with the app name and the file name
        // appended.
        testsupport::ScopedEnv data("XDG_DATA_HOME", "/data/here");
        EXPECT_EQ(host::default_document_path("org.example.Remote").value(),
                  "/data/here/org.example.Remote/document.sqlite3");
    }
    // A null value, a relative path and an empty value are each passed over, and the path falls
    // back to HOME/.local/share.
    for (const char* unusable : {static_cast<const char*>(nullptr), "relative/dir", ""}) {
        testsupport::ScopedEnv data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(host::default_document_path("app").value(), home + "/.local/share/app/document.sqlite3");
    }
    // App names that are empty, are "." or "..", or contain a slash are refused rather than turned
    // into a path.
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(host::default_document_path(bad).ok()) << bad;
}

}  // namespace

namespace {

TEST(DocumentStore, TheReplicaIdentityIsMadeOnceAndSharedByEveryInstanceOfTheFile) {
    const std::string path = fresh_path();
    DocumentStore first = open_store(path);
    DocumentStore second = open_store(path);
    // The replica identity is read through one instance and compared below with the other
    // instances of the same file.
    const auto id = first.replica_identity();
    ASSERT_TRUE(id.ok()) << id.error();
    EXPECT_EQ(second.replica_identity().value(), *id);
    EXPECT_NE(*id, first.document().actor());  // not the per-process actor
    // A store opened later on the same file still reads the same identity.
    EXPECT_EQ(open_store(path).replica_identity().value(), *id);
    // A different file gets a different identity.
    EXPECT_NE(open_store(fresh_path()).replica_identity().value(), *id);
}

TEST(DocumentStore, SettingsPersistAndReplaceEarlierValues) {
    const std::string path = fresh_path();
    {
        DocumentStore store = open_store(path);
        // A setting that was never set reads as an empty string.
        EXPECT_EQ(store.setting("sync_folder"), "");
        ASSERT_TRUE(store.set_setting("sync_folder", "/tmp/a").ok());
        // The second set replaces the first; the value read after reopening shows which one was
        // kept.
        ASSERT_TRUE(store.set_setting("sync_folder", "/tmp/shared folder").ok());
    }
    EXPECT_EQ(open_store(path).setting("sync_folder"), "/tmp/shared folder");
}

TEST(DocumentStore, ImportedChangesAndThoseTheyReleaseAreKeptInTheFileInOrder) {
    // other is an in-memory document whose second change depends on its first.
    host::Document other;
    ASSERT_TRUE(other.put(root, "a", std::int64_t{1}).ok());
    ASSERT_TRUE(other.commit().has_value());
    ASSERT_TRUE(other.put(root, "b", std::int64_t{2}).ok());
    ASSERT_TRUE(other.commit().has_value());
    const std::string path = fresh_path();
    {
        DocumentStore store = open_store(path);
        // The second change arrives first. Its dependency is missing, so it waits and nothing is
        // applied.
        auto waiting = store.import_change(other.changes()[1].bytes);
        ASSERT_TRUE(waiting.ok()) << waiting.error();
        EXPECT_EQ(waiting->applied, 0u);
        // The first change applies and releases the waiting one, so 2 changes are applied.
        auto released = store.import_change(other.changes()[0].bytes);
        ASSERT_TRUE(released.ok()) << released.error();
        EXPECT_EQ(released->applied, 2u);
        // keep_imports writes the imported changes into the file. The reopen checks that both
        // persisted in an order that replays to the same document.
        ASSERT_TRUE(store.keep_imports().ok());
    }
    DocumentStore again = open_store(path);
    EXPECT_EQ(describe(again.document()), describe(other));
}

}  // namespace
