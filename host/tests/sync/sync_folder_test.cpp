// The folder exchange as a sync engine presents it: files that arrive torn, are replaced, copied
// as conflict copies, damaged, oversized, deleted or written by another version.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/sync/change_file_name.h"
#include "host/sync/folder_reader.h"
#include "host/sync/folder_writer.h"
#include "host/tests/document/document_test_support.h"
#include "tools/testsupport/isolated_env.h"

namespace {

namespace fs = std::filesystem;
using doctest_support::describe;
using host::Bytes;
using host::Document;
using host::ObjId;

// Each byte is set to n, so replicas 1, 2 and 3 get distinct ids.
host::ReplicaId replica_of(std::uint8_t n) {
    host::ReplicaId id{};
    id.fill(n);
    return id;
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unopenable or missing file yields empty Bytes.
    return {std::istreambuf_iterator<char>(in), {}};
}

// As a sync engine delivers a file: a new file renamed over the old name.
void deliver(const std::string& path, const Bytes& bytes) {
    // The temporary file sits in the same folder, so rename replaces the target in one step with a
    // new file, even when the content is a torn prefix.
    const std::string temp = fs::path(path).parent_path() / ".syncthing.incoming.tmp";
    std::ofstream(temp, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::rename(temp, path);
}

// One put followed by one commit, so each call adds exactly one change.
void edit(Document& doc, const std::string& key, std::int64_t value) {
    ASSERT_TRUE(doc.put(ObjId::root(), key, value).ok());
    ASSERT_TRUE(doc.commit().has_value());
}

host::ChangeSink into(Document& doc) {
    // Captures doc by reference, so the document must outlive the sink.
    return [&doc](host::ByteView change) { return doc.apply_change(change); };
}

// One replica: its document, its writer, its reader, all on one shared folder.
struct Replica {
    Replica(const std::string& folder, std::uint8_t n)
        : id(replica_of(n)),
          writer(folder, id, testsupport::make_temp_dir("lock") + "/sync.lock"),
          reader(folder, id) {}
    // Appends the document's whole change list; the writer leaves out changes already in the file,
    // as the shared-replica test shows with a count of 0.
    void publish() { ASSERT_TRUE(writer.append(doc.changes()).ok()); }
    std::size_t pull() { return reader.read_folder(into(doc)); }

    host::ReplicaId id;
    Document doc;
    host::FolderWriter writer;
    host::FolderReader reader;
};

struct SyncFolder : ::testing::Test {
    std::string folder = testsupport::make_temp_dir("sync");
    std::string file_of(const Replica& r, unsigned segment = 0) const {
        return folder + "/" + host::change_file_name(r.id, segment);
    }
    std::string refusals(const host::FolderReader& reader) const {
        std::string all;
        for (const auto& refused : reader.refused()) all += refused.sentence + "\n";
        return all;
    }
};

TEST_F(SyncFolder, ConcurrentEditsConvergeAndEachReplicaWritesOnlyItsOwnFile) {
    Replica a(folder, 1), b(folder, 2);
    edit(a.doc, "port", 22);
    edit(a.doc, "name", 1);
    edit(b.doc, "port", 2222);
    a.publish();
    b.publish();
    const auto b_file_before = read_bytes(file_of(b));
    // b applies a's two changes and a applies b's one, so each count is what the other replica
    // wrote.
    EXPECT_EQ(b.pull(), 2u);
    EXPECT_EQ(a.pull(), 1u);
    EXPECT_EQ(describe(a.doc), describe(b.doc));
    EXPECT_EQ(a.reader.imported(), 1u);
    ASSERT_EQ(b.reader.replicas().size(), 1u);
    EXPECT_EQ(b.reader.replicas()[0].replica, a.id);
    EXPECT_GT(b.reader.replicas()[0].last_change_ms, 0);
    EXPECT_EQ(read_bytes(file_of(b)), b_file_before);  // reading never writes

    // Received changes are passed on, so a third replica that only sees b gets a's too.
    b.publish();
    fs::remove(file_of(a));
    Replica c(folder, 3);
    c.pull();
    EXPECT_EQ(describe(c.doc), describe(a.doc));
    // A file that went away takes nothing with it.
    const std::string before = describe(b.doc);
    b.pull();
    EXPECT_EQ(describe(b.doc), before);
    EXPECT_EQ(b.reader.refused().size(), 0u);
}

TEST_F(SyncFolder, AFileArrivingTornAtEveryStepIsTakenWholeOnceWithoutANotice) {
    Replica a(folder, 1), b(folder, 2);
    for (int i = 0; i < 5; ++i) edit(a.doc, "k" + std::to_string(i), i);
    a.publish();
    const Bytes whole = read_bytes(file_of(a));
    fs::remove(file_of(a));
    const std::string path = file_of(a);
    std::size_t applied = 0;
    // Cuts in steps of 7 starting at 1, so some deliveries are shorter than a header. A total of
    // exactly 5 applied changes shows that no record is applied twice or lost across the growing
    // deliveries.
    for (std::size_t cut = 1; cut <= whole.size(); cut += 7) {
        deliver(path, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        applied += b.pull();
        EXPECT_EQ(b.reader.refused().size(), 0u) << "cut at " << cut << ": " << refusals(b.reader);
    }
    deliver(path, whole);
    applied += b.pull();
    EXPECT_EQ(applied, 5u);
    EXPECT_EQ(describe(b.doc), describe(a.doc));
}

TEST_F(SyncFolder, ChangesArrivingBeforeWhatTheyBuildOnWaitAndApply) {
    Replica a(folder, 1), b(folder, 2);
    for (int i = 0; i < 4; ++i) edit(a.doc, "k", i);
    // The newest first: each record depends on the one after it in the file.
    Bytes reversed = host::encode_change_file_header(a.id);
    for (auto it = a.doc.changes().rbegin(); it != a.doc.changes().rend(); ++it) {
        const Bytes record = host::encode_change_record(it->bytes);
        reversed.insert(reversed.end(), record.begin(), record.end());
    }
    deliver(folder + "/" + host::change_file_name(a.id, 0), reversed);
    EXPECT_EQ(b.pull(), 4u);
    EXPECT_EQ(b.doc.waiting_count(), 0u);
    EXPECT_EQ(describe(b.doc), describe(a.doc));
}

TEST_F(SyncFolder, ConflictCopiesAndDuplicatesAddOnlyWhatIsNew) {
    Replica a(folder, 1), b(folder, 2);
    edit(a.doc, "k", 1);
    a.publish();
    const Bytes first = read_bytes(file_of(a));
    edit(a.doc, "k", 2);
    a.publish();
    // The copy holds the first change again plus one only it has.
    Document side;
    ASSERT_TRUE(side.apply_change(a.doc.changes()[0].bytes).ok());
    edit(side, "other", 7);
    Bytes copy = first;
    const Bytes extra = host::encode_change_record(side.changes().back().bytes);
    copy.insert(copy.end(), extra.begin(), extra.end());
    // The name carries a's hex id and segment 0000 plus a conflict marker; the reader attributes
    // it to a, so only one replica is listed.
    const std::string name = host::to_hex(a.id) + ".0000.sync-conflict-20261214-120000-ABCDEFG.odoc";
    deliver(folder + "/" + name, copy);
    // Three changes apply: two from a's file and the extra one from the copy. The first change,
    // which appears in both files, is counted once.
    EXPECT_EQ(b.pull(), 3u);
    EXPECT_EQ(b.reader.imported(), 3u);
    EXPECT_EQ(b.doc.get(ObjId::root(), "other"), host::Value{host::ScalarValue{std::int64_t{7}}});
    EXPECT_EQ(b.reader.replicas().size(), 1u);
}

TEST_F(SyncFolder, ABadFileIsRefusedByNameWhileItsGoodRecordsApplyAndALaterCopyHeals) {
    Replica a(folder, 1), b(folder, 2);
    for (int i = 0; i < 3; ++i) edit(a.doc, "k" + std::to_string(i), i);
    a.publish();
    const std::string path = file_of(a);
    const Bytes good = read_bytes(path);
    Bytes flipped = good;
    flipped[good.size() - 30] ^= 0x01;  // inside the last change
    deliver(path, flipped);
    // The two records before the damaged one still apply. Redelivering the good file then applies
    // only the remaining record and clears the refusal.
    EXPECT_EQ(b.pull(), 2u);
    ASSERT_EQ(b.reader.refused().size(), 1u);
    EXPECT_EQ(b.reader.refused()[0].name, fs::path(path).filename().string());
    EXPECT_NE(refusals(b.reader).find("The sync file " + path + " was refused: 1 record does not match its hash"),
              std::string::npos)
        << refusals(b.reader);
    deliver(path, good);
    EXPECT_EQ(b.pull(), 1u);
    EXPECT_EQ(b.reader.refused().size(), 0u);
    EXPECT_EQ(describe(b.doc), describe(a.doc));
}

TEST_F(SyncFolder, ForeignNewerAndOversizedFilesAreRefusedAndOthersStillRead) {
    Replica a(folder, 1), b(folder, 2);
    edit(a.doc, "k", 1);
    a.publish();
    Bytes newer = host::encode_change_file_header(replica_of(9));
    newer[8] = 3;
    // Byte 8 holds the format number, so this header claims format 3.
    deliver(folder + "/newer.odoc", newer);
    const std::string notes = "plain notes\n";
    deliver(folder + "/notes.odoc", Bytes(notes.begin(), notes.end()));
    {
        // The temporary stream creates an empty file and closes it at the end of the statement,
        // before resize_file grows it.
        std::ofstream(folder + "/huge.odoc");  // sparse: its size is checked before reading
        fs::resize_file(folder + "/huge.odoc", host::ChangeFileFormat::max_file_bytes + 1);
    }
    deliver(folder + "/unrelated.txt", Bytes(notes.begin(), notes.end()));
    // unrelated.txt is not counted among the three refusals, and a's one change still applies.
    EXPECT_EQ(b.pull(), 1u);
    const std::string all = refusals(b.reader);
    EXPECT_EQ(b.reader.refused().size(), 3u) << all;
    for (const std::string& expected :
         {"The sync file " + folder +
              "/newer.odoc was refused: it was written by another version of this program "
              "(format 3).",
          "The sync file " + folder + "/notes.odoc was refused: it is not a change file of this program.",
          "The sync file " + folder + "/huge.odoc was refused: it is larger than 64 MiB."}) {
        EXPECT_NE(all.find(expected), std::string::npos) << all;
    }
}

TEST_F(SyncFolder, AChangeTheSinkRefusesIsTriedAgainWhenTheFileChanges) {
    Replica a(folder, 1), b(folder, 2);
    edit(a.doc, "k", 1);
    edit(a.doc, "k", 2);
    a.publish();
    bool full = true;
    const host::ChangeSink refusing = [&](host::ByteView change) -> base::Result<host::ApplyReport> {
        // While full is set, every change fails, so nothing applies and a's file is listed as
        // refused.
        if (full) return base::fail("Too many document changes are waiting for changes they build on.");
        return b.doc.apply_change(change);
    };
    EXPECT_EQ(b.reader.read_folder(refusing), 0u);
    EXPECT_EQ(b.reader.refused().size(), 1u);
    full = false;
    EXPECT_EQ(b.reader.read_folder(refusing), 0u);  // unchanged file: not read again
    edit(a.doc, "k", 3);
    a.publish();
    // Once the file changes, it is read again and all three changes apply, including the two
    // refused earlier.
    EXPECT_EQ(b.reader.read_folder(refusing), 3u);
    EXPECT_EQ(describe(b.doc), describe(a.doc));
}

TEST_F(SyncFolder, InstancesSharingAReplicaShareItsFilesWithoutRepeatsAndRepairATornTail) {
    const std::string lock = testsupport::make_temp_dir("lock") + "/sync.lock";
    const host::ReplicaId id = replica_of(4);
    Document doc;
    // Both writers share a replica id and a lock path, so each can see what the other has
    // appended.
    host::FolderWriter one(folder, id, lock), two(folder, id, lock);
    edit(doc, "k", 1);
    ASSERT_EQ(one.append(doc.changes()).value(), 1u);
    ASSERT_EQ(two.append(doc.changes()).value(), 0u);  // the other instance wrote it already
    edit(doc, "k", 2);
    ASSERT_EQ(two.append(doc.changes()).value(), 1u);

    // A writer that died mid-record left a torn tail; the next append cuts it off first.
    const std::string path = folder + "/" + host::change_file_name(id, 0);
    const Bytes before = read_bytes(path);
    edit(doc, "k", 3);
    const Bytes torn = host::encode_change_record(doc.changes().back().bytes);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(torn.data()), 20);
    }
    edit(doc, "k", 4);
    // Returns 2 because change 3 existed only in the torn tail, so it counts as unwritten; the
    // tail is cut before changes 3 and 4 are appended.
    ASSERT_EQ(one.append(doc.changes()).value(), 2u);
    const Bytes after = read_bytes(path);
    const host::RecordScan scan = host::scan_change_records(after, 0);
    EXPECT_EQ(scan.changes.size(), 4u);
    EXPECT_TRUE(scan.problem.empty()) << scan.problem;
    EXPECT_EQ(scan.resume_at, after.size());
    // Everything written before the torn tail is left byte-for-byte in place.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

TEST_F(SyncFolder, LargeHistoriesSpreadOverSegmentsThatAllRead) {
    Replica a(folder, 1), b(folder, 2);
    // Twelve changes of about 200000 bytes each push the history past a single segment.
    const std::string big(200'000, 'x');
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(a.doc.put(ObjId::root(), "k" + std::to_string(i), big).ok());
        ASSERT_TRUE(a.doc.commit().has_value());
    }
    a.publish();
    // Segment 1 exists and segment 3 does not, so the history fills two or three segments.
    EXPECT_TRUE(fs::exists(file_of(a, 1)));
    EXPECT_FALSE(fs::exists(file_of(a, 3)));
    for (unsigned segment = 0; fs::exists(file_of(a, segment)); ++segment) {
        // A segment may run past segment_bytes, but by no more than two changes of this size.
        EXPECT_LE(fs::file_size(file_of(a, segment)), host::ChangeFileFormat::segment_bytes + 2 * big.size());
    }
    // The reader goes through every segment file, so all twelve changes apply.
    EXPECT_EQ(b.pull(), 12u);
    EXPECT_EQ(describe(b.doc), describe(a.doc));
}

}  // namespace
