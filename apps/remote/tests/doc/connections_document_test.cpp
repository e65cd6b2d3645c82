/*
 * Exercises how connection profiles are stored in a host::Document. Each profile is a map under
 * the root's "connections" map, keyed by the lower-case text of its id, with the name as a Text
 * object and the other fields as scalars. read_profiles() only reads, and it tolerates whatever
 * another writer left. upsert_profile() and the rename, favourite and delete helpers write the
 * smallest change they can, and ensure_connections_root() makes or repairs the connections map.
 * Operation counts and describe() snapshots pin down what each edit writes. A stored file and
 * seeded random runs check that merging replicas agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "doc/connections_document.h"
#include "host/document/document_store.h"
#include "host/tests/document/document_test_support.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using doctest_support::describe;
using host::Document;
using host::ObjId;
using host::ObjType;
using host::ScalarValue;

const ObjId root = ObjId::root();
const char* const kIdText = "0f8e6c2a-1b3d-4c5e-8f70-112233445566";
// Two fixed ids whose texts sort in a known order: kId's "0f8e..." before kOtherId's "7a1c...".
const ConnectionId kId = *ConnectionId::parse(kIdText);
const ConnectionId kOtherId = *ConnectionId::parse("7a1c0e55-9d2b-4f3a-8c61-aabbccddeeff");

// Every field gets a non-default value, so a field that failed to round-trip would show as a
// mismatch.
ConnectionProfile sample_profile(ConnectionId id = kId) {
    return {id,          "Build box",      "build.example", 2222, "ops", ConnectionKind::Ssh, AuthMethod::PublicKey,
            "Yesterday", Presence::Online, "Lab",           true};
}

// A profile map written the way another writer might have, field by field.
struct RawProfile {
    // The document and the two maps the constructor makes, kept so tests can write into either
    // level directly.
    Document doc;
    ObjId connections;
    ObjId map;

    // Starts the profile with only a name, written as the Text "Raw"; every other field stays
    // absent until set() adds it as a plain scalar.
    explicit RawProfile(std::string_view key = kIdText) {
        connections = doc.put_object(root, "connections", ObjType::Map).value();
        map = doc.put_object(connections, key, ObjType::Map).value();
        const ObjId name = doc.put_object(map, "name", ObjType::Text).value();
        EXPECT_TRUE(doc.splice_text(name, 0, 0, "Raw").ok());
    }
    // Returns itself so several set() calls can be chained.
    RawProfile& set(std::string_view key, ScalarValue value) {
        EXPECT_TRUE(doc.put(map, key, std::move(value)).ok());
        return *this;
    }
    // Expects exactly one profile and otherwise returns an empty one, so later field checks fail
    // instead of crashing on an empty list.
    ConnectionProfile read() const {
        const auto profiles = read_profiles(doc);
        EXPECT_EQ(profiles.size(), 1u);
        return profiles.empty() ? ConnectionProfile{} : profiles.front();
    }
};

TEST(ConnectionsDocument, PortReadsEveryNumberKindAsItsLow16Bits) {
    struct Case {
        const char* what;
        ScalarValue stored;
        std::uint16_t port;
    };
    // Whole numbers keep their low 16 bits: 70000 - 65536 = 4464, and -1 wraps to 65535. Floats
    // first truncate toward zero, so -22.9 becomes -22 and then 65536 - 22 = 65514. The saturating
    // rows land on 65535 and 0, the low 16 bits of the largest and smallest signed 64-bit numbers.
    // Strings, booleans and null read as 0.
    const Case cases[] = {
        {"signed", std::int64_t{22}, 22},
        {"signed beyond 16 bits", std::int64_t{70000}, 4464},
        {"negative", std::int64_t{-1}, 65535},
        {"unsigned", std::uint64_t{65536 + 5900}, 5900},
        {"timestamp", host::Timestamp{65536 * 3 + 443}, 443},
        {"counter", host::Counter{3389}, 3389},
        {"float", 22.9, 22},
        {"negative float truncates toward zero", -22.9, 65514},
        {"float above the range saturates", 1e30, 65535},
        {"float below the range saturates", -1e30, 0},
        {"infinity saturates", std::numeric_limits<double>::infinity(), 65535},
        {"not a number", std::nan(""), 0},
        {"string", std::string("22"), 0},
        {"boolean", true, 0},
        {"null", host::Null{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawProfile{}.set("port", c.stored).read().port, c.port);
    }
    EXPECT_EQ(RawProfile{}.read().port, 0);  // absent
}

TEST(ConnectionsDocument, OddValuesFallBackInsteadOfFailing) {
    RawProfile raw;
    // Text that is not a recognised spelling, here "vnc" and "public-key", falls back to SSH and
    // password. A number where text belongs, or text where a boolean belongs, reads as the empty
    // or false default.
    raw.set("kind", std::string("vnc")).set("auth", std::string("public-key")).set("presence", std::int64_t{1});
    raw.set("host", std::int64_t{7}).set("favorite", std::string("true")).set("user", std::string("me"));
    const ConnectionProfile read = raw.read();
    EXPECT_EQ(read.kind, ConnectionKind::Ssh);
    EXPECT_EQ(read.auth, AuthMethod::Password);
    EXPECT_EQ(read.presence, Presence::Unknown);
    EXPECT_EQ(read.host, "");
    EXPECT_FALSE(read.favorite);
    EXPECT_EQ(read.user, "me");
    EXPECT_EQ(read.name, "Raw");

    RawProfile stored_values;
    // These spellings are recognised and read back as their values.
    stored_values.set("kind", std::string("Orvi")).set("auth", std::string("Device identity"));
    stored_values.set("presence", std::string("offline")).set("favorite", true);
    const ConnectionProfile orvi = stored_values.read();
    EXPECT_EQ(orvi.kind, ConnectionKind::Orvi);
    EXPECT_EQ(orvi.auth, AuthMethod::DeviceIdentity);
    EXPECT_EQ(orvi.presence, Presence::Offline);
    EXPECT_TRUE(orvi.favorite);
}

TEST(ConnectionsDocument, OnlyWellFormedEntriesAreListedInKeyOrder) {
    Document doc;
    EXPECT_TRUE(read_profiles(doc).empty());
    EXPECT_TRUE(doc.keys(root).empty());  // reading creates nothing

    EXPECT_TRUE(upsert_profile(doc, sample_profile(kOtherId)).ok());
    EXPECT_TRUE(upsert_profile(doc, sample_profile(kId)).ok());
    const ObjId connections = ensure_connections_root(doc);
    ASSERT_TRUE(doc.put(connections, "not-a-uuid", true).ok());
    ASSERT_TRUE(doc.put_object(connections, "also not a uuid", ObjType::Map).ok());
    ASSERT_TRUE(doc.put(connections, "11111111-2222-4333-8444-555555555555", std::string("scalar")).ok());
    ASSERT_TRUE(doc.put_object(connections, "22222222-2222-4333-8444-555555555555", ObjType::Text).ok());
    // None of these is listed: keys that are not ids, id keys holding a scalar or a Text, and
    // kOtherId's text in capitals, even though ConnectionId::parse accepts capitals.
    ASSERT_TRUE(doc.put_object(connections, "7A1C0E55-9D2B-4F3A-8C61-AABBCCDDEEFF", ObjType::Map).ok());

    const auto profiles = read_profiles(doc);
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_EQ(profiles[0], sample_profile(kId));  // "0f8e..." sorts before "7a1c..."
    EXPECT_EQ(profiles[1], sample_profile(kOtherId));
}

TEST(ConnectionsDocument, ConnectionsThatIsNotAMapReadsEmptyAndIsReplacedOnWrite) {
    Document doc;
    // A scalar where the connections map belongs reads as no profiles rather than an error.
    ASSERT_TRUE(doc.put(root, "connections", std::string("oops")).ok());
    ASSERT_TRUE(doc.put(root, "other", std::int64_t{1}).ok());
    EXPECT_TRUE(read_profiles(doc).empty());

    // ensure_connections_root() overwrites the scalar with a new map and returns it.
    const ObjId connections = ensure_connections_root(doc);
    EXPECT_EQ(doc.object_type(connections), ObjType::Map);
    EXPECT_EQ(ensure_connections_root(doc), connections);  // found, not made again
    EXPECT_TRUE(upsert_profile(doc, sample_profile()).ok());
    EXPECT_EQ(read_profiles(doc), std::vector{sample_profile()});
    // The unrelated root key keeps its integer value through the replacement.
    EXPECT_EQ(doctest_support::describe_scalar(std::get<ScalarValue>(*doc.get(root, "other"))), "i:1");
}

TEST(ConnectionsDocument, UpsertReplacesAScalarNameWithAText) {
    RawProfile raw;
    ASSERT_TRUE(raw.doc.put(raw.map, "name", std::string("Scalar name")).ok());
    // A name stored as a plain string is not read, so the profile comes back with an empty name.
    EXPECT_EQ(raw.read().name, "");

    // The upsert overwrites that string with a Text object holding the new name.
    EXPECT_TRUE(upsert_profile(raw.doc, sample_profile()).ok());
    const auto name = std::get<host::ObjRef>(*raw.doc.get(raw.map, "name"));
    EXPECT_EQ(name.type, ObjType::Text);
    EXPECT_EQ(raw.read().name, "Build box");
}

TEST(ConnectionsDocument, UpsertWritesOnlyWhatChanged) {
    Document doc;
    EXPECT_TRUE(upsert_profile(doc, sample_profile()).ok());
    // After this commit, the operation counts below measure only the later upserts.
    ASSERT_TRUE(doc.commit().has_value());
    const auto operations = doc.operation_count();

    // An identical profile writes no operation, so the following commit has nothing to record.
    EXPECT_TRUE(upsert_profile(doc, sample_profile()).ok());
    EXPECT_EQ(doc.operation_count(), operations);
    EXPECT_FALSE(doc.commit().has_value());

    ConnectionProfile changed = sample_profile();
    changed.port = 2200;
    EXPECT_TRUE(upsert_profile(doc, changed).ok());
    // Changing the port costs one operation, a single scalar put.
    EXPECT_EQ(doc.operation_count(), operations + 1);

    // A renamed profile keeps the shared part of its name: "Build box" to "Build boxes" inserts two
    // characters.
    changed.name = "Build boxes";
    EXPECT_TRUE(upsert_profile(doc, changed).ok());
    // Two inserted characters are two operations, taking the total from operations + 1 to
    // operations + 3.
    EXPECT_EQ(doc.operation_count(), operations + 3);
    EXPECT_EQ(read_profiles(doc), std::vector{changed});
}

TEST(ConnectionsDocument, EditsOfAnUnknownIdChangeNothing) {
    Document empty;
    // An edit of an absent id still returns ok; it is a no-op, not a failure.
    EXPECT_TRUE(rename_profile(empty, kOtherId, "Ghost").ok());
    EXPECT_TRUE(set_favorite(empty, kOtherId, true).ok());
    EXPECT_TRUE(delete_profile(empty, kOtherId).ok());
    EXPECT_FALSE(empty.has_uncommitted()) << "no connections map is created for them";

    Document doc;
    EXPECT_TRUE(upsert_profile(doc, sample_profile()).ok());
    doc.commit();
    // The describe() snapshot and the operation count together show that the one-profile document
    // is left exactly as it was.
    const std::string before = describe(doc);
    const auto operations = doc.operation_count();

    EXPECT_TRUE(rename_profile(doc, kOtherId, "Ghost").ok());
    EXPECT_TRUE(set_favorite(doc, kOtherId, true).ok());
    EXPECT_TRUE(delete_profile(doc, kOtherId).ok());
    EXPECT_EQ(doc.operation_count(), operations);
    EXPECT_EQ(describe(doc), before);
}

TEST(ConnectionsDocument, RenameFavouriteAndDeleteEditTheNamedProfile) {
    Document doc;
    EXPECT_TRUE(upsert_profile(doc, sample_profile()).ok());
    EXPECT_TRUE(upsert_profile(doc, sample_profile(kOtherId)).ok());

    EXPECT_TRUE(rename_profile(doc, kId, "Renamed").ok());
    EXPECT_TRUE(set_favorite(doc, kId, false).ok());
    // Counted after the first clear, so the repeat below must add nothing.
    const auto operations = doc.operation_count();
    EXPECT_TRUE(set_favorite(doc, kId, false).ok());  // already clear
    EXPECT_EQ(doc.operation_count(), operations);
    // Deleting kOtherId removes its whole entry, leaving only the renamed kId profile.
    EXPECT_TRUE(delete_profile(doc, kOtherId).ok());

    ConnectionProfile expected = sample_profile();
    expected.name = "Renamed";
    expected.favorite = false;
    EXPECT_EQ(read_profiles(doc), std::vector{expected});
}

TEST(ConnectionsDocument, KeysWeDoNotKnowSurviveEveryEdit) {
    RawProfile raw;
    // Unknown keys at three levels: the document root, inside a profile map, and in the
    // connections map beside the profiles.
    ASSERT_TRUE(raw.doc.put(root, "settings", std::string("theirs")).ok());
    ASSERT_TRUE(raw.doc.put(raw.map, "colour", std::string("teal")).ok());
    // "zz-notes" is not an id, so it is not read as a profile, yet the edits below must leave it
    // in place.
    ASSERT_TRUE(raw.doc.put(raw.connections, "zz-notes", std::string("keep")).ok());

    EXPECT_TRUE(upsert_profile(raw.doc, sample_profile()).ok());
    EXPECT_TRUE(rename_profile(raw.doc, kId, "Renamed").ok());
    EXPECT_TRUE(set_favorite(raw.doc, kId, false).ok());
    EXPECT_TRUE(upsert_profile(raw.doc, sample_profile(kOtherId)).ok());
    EXPECT_TRUE(delete_profile(raw.doc, kOtherId).ok());

    const auto scalar = [&](ObjId map, std::string_view key) {
        return doctest_support::describe_scalar(std::get<ScalarValue>(raw.doc.get(map, key).value()));
    };
    EXPECT_EQ(scalar(root, "settings"), "s:\"theirs\"");
    EXPECT_EQ(scalar(raw.map, "colour"), "s:\"teal\"");
    EXPECT_EQ(scalar(raw.connections, "zz-notes"), "s:\"keep\"");
    EXPECT_EQ(raw.read().name, "Renamed");
}

TEST(ConnectionsDocument, ANameTooLongForOneChangeFailsTheUpsert) {
    Document doc;
    ConnectionProfile profile = sample_profile();
    profile.name = std::string(200'000, 'n');
    const Status status = upsert_profile(doc, profile);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), kNameNotStored);
}

// A file written before maps made at one key on two replicas were read as one: three profiles
// after renames, a favourite mark and a delete. It opens whole and merges with a replica that
// saved a first profile of its own in the meantime.
TEST(ConnectionsDocumentFile, AnEarlierFileOpensWithEveryProfileAndMerges) {
    // The fixture is copied into a fresh temporary folder first, so opening it through
    // DocumentStore never touches the fixture file itself.
    const std::string path = testsupport::make_temp_dir("fixture") + "/document.sqlite3";
    std::filesystem::copy_file(REMOTE_DOC_FIXTURES "/document-2026-12.sqlite3", path);
    auto store = host::DocumentStore::open(path);
    ASSERT_TRUE(store.ok()) << store.error();
    const auto names = [](const Document& doc) {
        std::map<std::string, bool> out;  // name -> favourite
        for (const auto& p : read_profiles(doc)) out[p.name] = p.favorite;
        return out;
    };
    // The three profiles the file holds, each with its favourite flag.
    const std::map<std::string, bool> stored = {{"Build server", false}, {"Office NAS", true}, {"Old desktop", false}};
    EXPECT_EQ(names(store->document()), stored);

    // A replica of its own, with actor 9, adds a profile named "Mine" and commits it as one
    // change.
    Document mine(doctest_support::actor_of(9));
    ConnectionProfile own = sample_profile();
    own.name = "Mine";
    own.favorite = false;
    ASSERT_TRUE(upsert_profile(mine, own).ok());
    mine.commit();
    // Exchanging in both directions gives each side the other's changes. Afterwards the replica
    // reads all four profiles and describes the same as the stored document.
    doctest_support::exchange(store->document(), mine);
    doctest_support::exchange(mine, store->document());
    std::map<std::string, bool> merged = stored;
    merged["Mine"] = false;
    EXPECT_EQ(names(mine), merged);
    EXPECT_EQ(describe(mine), describe(store->document()));
}

// Seeded random edits on two or three replicas of a new document, each edit its own change,
// delivered partly and in shuffled orders while editing, then fully: every replica reads the
// same profiles, and every profile written anywhere and deleted nowhere is there.
TEST(ConnectionsConvergence, NoInterleavingDropsAProfileThatWasWritten) {
    constexpr std::uint32_t kSeeds = 300;
    const std::vector<ConnectionId> ids = {kId, kOtherId, *ConnectionId::parse("3c9e1f00-2a4b-4c6d-8e0f-010203040506"),
                                           *ConnectionId::parse("d4e5f607-1829-4a3b-9c4d-5e6f70819203")};
    const ConnectionId unknown = *ConnectionId::parse("e0e0e0e0-0000-4000-8000-000000000000");
    // Each seed gives its own reproducible run, and failure messages name the seed so it can be
    // replayed.
    for (std::uint32_t seed = 1; seed <= kSeeds; ++seed) {
        std::mt19937 rng(seed);
        // pick(n) draws uniformly from 0 to n - 1 with the seeded generator, so every choice below
        // is fixed by the seed.
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
        std::vector<Document> replicas;
        // Odd seeds use three replicas and even seeds two, each with its own actor number starting
        // at 1.
        const std::size_t count = 2 + seed % 2;
        for (std::uint8_t i = 1; i <= count; ++i) replicas.emplace_back(doctest_support::actor_of(i));
        // written collects every id upserted anywhere, and deleted every id deleted anywhere. An
        // id in both sets is excused from the final presence check, even if it was written again
        // after the delete.
        std::set<std::string> written, deleted;

        for (int step = 0; step < 24; ++step) {
            Document& doc = replicas[pick(count)];
            const ConnectionId& id = ids[pick(ids.size())];
            Status edit;
            // Upserts take two of the six outcomes, and rename, favourite and delete one each. The
            // sixth does nothing, leaving edit a default Status, which counts as success.
            switch (pick(6)) {
                case 0:
                case 1: {
                    ConnectionProfile profile = sample_profile(id);
                    profile.name = "n" + std::to_string(pick(5));
                    profile.host = "h" + std::to_string(pick(5));
                    edit = upsert_profile(doc, profile);
                    written.insert(id.to_string());
                    break;
                }
                // Three times in four the edit names a chosen id, which may not exist on this
                // replica yet; otherwise it names the id that no step ever upserts.
                case 2: edit = rename_profile(doc, pick(4) ? id : unknown, "r" + std::to_string(pick(5))); break;
                case 3: edit = set_favorite(doc, pick(4) ? id : unknown, pick(2) == 0); break;
                case 4:
                    // Only a third of deletes target a chosen id. The rest delete the
                    // never-written id, so they are not recorded as deletions.
                    if (pick(3) == 0) {
                        edit = delete_profile(doc, id);
                        deleted.insert(id.to_string());
                    } else {
                        edit = delete_profile(doc, unknown);
                    }
                    break;
                default: break;
            }
            ASSERT_TRUE(edit.ok()) << edit.error();
            // Each step is committed on its own, so every edit becomes a separate change that can
            // arrive out of order.
            doc.commit();
            // On about one step in three, a random replica receives a random, possibly empty,
            // subset of another's changes. Drawing the same replica twice skips the delivery.
            if (pick(3) == 0) {
                // Part of one replica's changes reach another, shuffled; gaps wait for their turn.
                const Document& from = replicas[pick(count)];
                Document& to = replicas[pick(count)];
                if (&from == &to) continue;
                std::vector<host::EncodedChange> some = from.changes();
                std::shuffle(some.begin(), some.end(), rng);
                // Keeps the first 0 to size changes of the shuffled list, so a change can arrive
                // before one it builds on.
                some.resize(pick(some.size() + 1));
                for (const auto& change : some) ASSERT_TRUE(to.apply_change(change.bytes).ok());
            }
        }
        // Every replica then receives from every other, so all of them end up with every change,
        // whatever was delivered before.
        for (std::size_t to = 0; to < count; ++to) {
            for (std::size_t k = 1; k < count; ++k)
                doctest_support::exchange(replicas[(to + k) % count], replicas[to], &rng);
        }
        const std::vector<ConnectionProfile> first = read_profiles(replicas[0]);
        for (std::size_t k = 1; k < count; ++k) {
            // Agreement is checked twice: by the full document description and by the profiles as
            // read.
            EXPECT_EQ(describe(replicas[k]), describe(replicas[0])) << "seed " << seed;
            EXPECT_EQ(read_profiles(replicas[k]), first) << "seed " << seed;
        }
        std::set<std::string> present;
        for (const ConnectionProfile& p : first) present.insert(p.id.to_string());
        for (const std::string& id : written) {
            if (!deleted.contains(id)) {
                EXPECT_TRUE(present.contains(id)) << "seed " << seed << " lost " << id;
            }
        }
        // The unknown id is only ever renamed, favourited or deleted, never upserted. Seeing it
        // here would mean an edit of an absent id had created a profile.
        EXPECT_FALSE(present.contains(unknown.to_string())) << "seed " << seed;
    }
}

}  // namespace
}  // namespace remote
