/*
 * Tests Document, an in-memory replicated document of maps and texts, along with its change codec
 * and the text diff. Edits made with put, put_object, delete_key and splice_text stay uncommitted
 * until commit() bundles them into one encoded change, whose SHA-256 hash becomes the new head and
 * whose dependencies are the old heads. rollback(), or a persist callback that fails, takes the
 * open edits back. Replicas share changes through apply_change, which holds a change until its
 * dependencies arrive and refuses an inconsistent change whole. Merge tests fix the actors with
 * actor_of so that conflicts resolve the same way on every run. They check that every replica
 * reads the same document after exchange, including a seeded random run over three replicas.
 */
#include <gtest/gtest.h>

#include <random>

#include "host/document/change_codec.h"
#include "host/document/document.h"
#include "host/document/text_diff.h"
#include "host/tests/document/document_test_support.h"

namespace {

using doctest_support::actor_of;
using doctest_support::describe;
using doctest_support::exchange;
using host::Document;
using host::ObjId;
using host::ObjRef;
using host::ObjType;
using host::ScalarValue;

const ObjId root = ObjId::root();

// value() and std::get throw if the key is missing or holds an object, which fails the test at
// that point.
ScalarValue scalar_at(const Document& doc, ObjId map, std::string_view key) {
    return std::get<ScalarValue>(doc.get(map, key).value());
}

// Returns the id of the object stored at the key. It throws the same way if the key holds a
// scalar.
ObjId object_at(const Document& doc, ObjId map, std::string_view key) {
    return std::get<ObjRef>(doc.get(map, key).value()).id;
}

// Creates a text under root, fills it and commits, so the content is already history before a test
// makes its own edits. Counts taken afterwards include these operations.
ObjId make_text(Document& doc, std::string_view key, std::string_view content) {
    const ObjId text = doc.put_object(root, key, ObjType::Text).value();
    EXPECT_TRUE(doc.splice_text(text, 0, 0, content).ok());
    doc.commit();
    return text;
}

// Change hashes are stored and exchanged, so they must stay SHA-256 exactly.
TEST(Document, ChangeHashesAreSha256) {
    // The expected digests of an empty input, "abc" and 1000 'a's. Comparing the hex form also
    // checks to_hex.
    const std::pair<std::string, std::string> vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& [text, hex] : vectors) {
        const host::ChangeHash hash =
            host::hash_bytes(host::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        EXPECT_EQ(host::to_hex(hash), hex) << text.size() << " bytes";
    }
    // Two actors drawn in a row must differ.
    EXPECT_NE(host::random_actor(), host::random_actor());
}

TEST(Document, EveryScalarTypeReadsBackAsWritten) {
    // One value of each scalar kind, including the largest uint64, a negative counter and a
    // non-ASCII string.
    const std::vector<ScalarValue> values = {std::string("héllo"),
                                             std::int64_t{-42},
                                             std::uint64_t{18446744073709551615u},
                                             22.9,
                                             true,
                                             host::Timestamp{1700000000000},
                                             host::Counter{-3},
                                             host::Null{}};
    Document doc;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(doc.put(root, "k" + std::to_string(i), values[i]).ok());
    }
    const auto change = doc.commit().value();
    Document other;
    // Applying the change to a second document sends every value through encode and decode, not
    // just the local store.
    ASSERT_TRUE(other.apply_change(change.bytes).ok());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_TRUE(host::same_scalar(scalar_at(other, root, "k" + std::to_string(i)), values[i])) << i;
    }
}

TEST(Document, MapKeysAreListedInByteOrderAndDeletesRemoveThem) {
    Document doc;
    // Keys are put in out of order, including an upper-case key and a two-byte UTF-8 key.
    for (const char* key : {"b", "a", "B", "ä", "aa"}) ASSERT_TRUE(doc.put(root, key, true).ok());
    ASSERT_TRUE(doc.delete_key(root, "aa").ok());
    // Byte order puts "B" (0x42) before all lower-case keys. "ä" starts with the byte 0xC3, so it
    // sorts last.
    EXPECT_EQ(doc.keys(root), (std::vector<std::string>{"B", "a", "b", "ä"}));
    EXPECT_FALSE(doc.get(root, "aa").has_value());

    const auto before = doc.operation_count();
    // Deleting a key that is not there succeeds but records no operation.
    ASSERT_TRUE(doc.delete_key(root, "missing").ok());
    EXPECT_EQ(doc.operation_count(), before);
}

TEST(Document, PutObjectReplacesWhatWasThere) {
    Document doc;
    ASSERT_TRUE(doc.put(root, "name", std::string("scalar")).ok());
    // A text object replaces the scalar at the same key.
    const ObjId text = doc.put_object(root, "name", ObjType::Text).value();
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "Server").ok());
    EXPECT_EQ(object_at(doc, root, "name"), text);
    EXPECT_EQ(doc.text(text), "Server");

    // A fresh, empty map replaces the text. describe shows only the new map.
    const ObjId map = doc.put_object(root, "name", ObjType::Map).value();
    EXPECT_EQ(doc.object_type(map), ObjType::Map);
    EXPECT_TRUE(doc.keys(map).empty());
    EXPECT_EQ(describe(doc), "{name:{},}");
}

TEST(Document, EditsOfTheWrongKindOfObjectAreRefused) {
    Document doc;
    const ObjId text = doc.put_object(root, "t", ObjType::Text).value();
    ASSERT_TRUE(doc.splice_text(text, 0, 0, "abc").ok());
    // The count taken here proves that none of the refused edits below adds an operation.
    const auto before = doc.operation_count();
    EXPECT_FALSE(doc.put(text, "k", true).ok());
    EXPECT_FALSE(doc.put_object(text, "k", ObjType::Map).ok());
    EXPECT_FALSE(doc.splice_text(root, 0, 0, "x").ok());
    // Positions count code points: index 4 is past the end of the three-code-point "abc", and
    // removing 3 from index 1 also runs past it.
    EXPECT_FALSE(doc.splice_text(text, 4, 0, "x").ok());
    EXPECT_FALSE(doc.splice_text(text, 1, 3, "").ok());
    // A lone UTF-8 lead byte with no continuation byte is rejected.
    EXPECT_FALSE(doc.splice_text(text, 0, 0, "\xC3").ok());
    // A key that is not valid UTF-8 is rejected.
    EXPECT_FALSE(doc.put(root, "\xFF", true).ok());
    // These bytes encode a UTF-16 surrogate, which UTF-8 does not allow.
    EXPECT_FALSE(doc.put(root, "k", std::string("\xED\xA0\x80")).ok());
    EXPECT_EQ(doc.operation_count(), before);
    EXPECT_EQ(doc.text(text), "abc");
}

TEST(Document, SpliceCountsCodePoints) {
    Document doc;
    // Five code points, but 1+3+1+4+1 = 10 bytes.
    const ObjId text = make_text(doc, "t", "a€b😀c");
    // Removing 3 code points from index 1 drops "€b😀", and ü takes their place.
    ASSERT_TRUE(doc.splice_text(text, 1, 3, "ü").ok());
    EXPECT_EQ(doc.text(text), "aüc");
}

TEST(Document, CommitGroupsEditsIntoOneChangeBuiltOnTheHeads) {
    Document doc;
    // With nothing to commit, commit returns no change.
    EXPECT_FALSE(doc.commit().has_value());
    ASSERT_TRUE(doc.put(root, "a", std::int64_t{1}).ok());
    ASSERT_TRUE(doc.put(root, "b", std::int64_t{2}).ok());
    EXPECT_TRUE(doc.has_uncommitted());
    const auto first = doc.commit().value();
    EXPECT_FALSE(doc.has_uncommitted());
    EXPECT_EQ(doc.heads(), std::vector<host::ChangeHash>{first.hash});
    // The change hash is the SHA-256 of exactly the encoded bytes.
    EXPECT_EQ(first.hash, host::hash_bytes(first.bytes));

    const auto decoded = host::decode_change(first.bytes).value();
    // This actor's first change has seq 1 and no dependencies, because the heads were empty.
    EXPECT_EQ(decoded.seq, 1u);
    EXPECT_EQ(decoded.ops.size(), 2u);
    EXPECT_TRUE(decoded.deps.empty());

    ASSERT_TRUE(doc.put(root, "a", std::int64_t{3}).ok());
    const auto second = doc.commit().value();
    const auto decoded2 = host::decode_change(second.bytes).value();
    EXPECT_EQ(decoded2.seq, 2u);
    EXPECT_EQ(decoded2.deps, std::vector<host::ChangeHash>{first.hash});
    EXPECT_EQ(doc.heads(), std::vector<host::ChangeHash>{second.hash});
    // Three operations in total: two puts and one overwrite.
    EXPECT_EQ(doc.operation_count(), 3u);
}

TEST(DocumentDiff, UnchangedTextAddsNoOperationAndChangesTouchOnlyTheDifference) {
    struct Case {
        const char* before;
        const char* after;
        std::uint64_t ops;
    };
    // ops counts the code points inserted plus the code points removed. "Server 1" appends 2, "My
    // Server" inserts 3, "Sever" drops one r, "" removes all 6, "aaaa" adds one a. "h€llo" to
    // "hallo" removes € and inserts a, which is 2. The emoji case inserts only x, which is 1.
    const Case cases[] = {
        {"Server", "Server", 0}, {"Server", "Server 1", 2}, {"Server", "My Server", 3},
        {"Server", "Sever", 1},  {"Server", "", 6},         {"", "abc", 3},
        {"aaa", "aaaa", 1},      {"h€llo", "hallo", 2},     {"😀😀", "😀x😀", 1},
    };
    for (const Case& c : cases) {
        Document doc;
        const ObjId text = make_text(doc, "t", c.before);
        const auto before = doc.operation_count();
        ASSERT_TRUE(host::splice_text_diffed(doc, text, c.after).ok());
        EXPECT_EQ(doc.text(text), c.after) << c.before << " -> " << c.after;
        EXPECT_EQ(doc.operation_count() - before, c.ops) << c.before << " -> " << c.after;
    }
    Document doc;
    // A diff targeting a map, not a text, is refused.
    EXPECT_FALSE(host::splice_text_diffed(doc, root, "x").ok());
}

TEST(DocumentMerge, ConcurrentPutsResolveByCounterThenActor) {
    Document low(actor_of(1)), high(actor_of(2));
    ASSERT_TRUE(low.put(root, "k", std::string("low")).ok());
    low.commit();
    ASSERT_TRUE(high.put(root, "k", std::string("high")).ok());
    high.commit();
    // Equal counters: the greater actor wins on both sides.
    exchange(low, high);
    exchange(high, low);
    EXPECT_EQ(describe(low), describe(high));
    // Both puts carry counter 1, so the greater actor, actor_of(2), wins on both sides.
    EXPECT_EQ(std::get<std::string>(scalar_at(low, root, "k")), "high");

    // A later counter wins whatever the actor.
    Document a(actor_of(1)), b(actor_of(2));
    // The extra put gives a's put of "k" counter 2. That beats b's counter 1 even though b's actor
    // is the greater.
    ASSERT_TRUE(a.put(root, "x", std::int64_t{0}).ok());
    ASSERT_TRUE(a.put(root, "k", std::string("later")).ok());
    a.commit();
    ASSERT_TRUE(b.put(root, "k", std::string("earlier")).ok());
    b.commit();
    exchange(a, b);
    exchange(b, a);
    EXPECT_EQ(std::get<std::string>(scalar_at(b, root, "k")), "later");
    EXPECT_EQ(describe(a), describe(b));
}

TEST(DocumentMerge, DeleteConcurrentWithAnEditKeepsTheEdit) {
    Document a(actor_of(1)), b(actor_of(2));
    const ObjId profile = a.put_object(root, "p", ObjType::Map).value();
    ASSERT_TRUE(a.put(profile, "host", std::string("h")).ok());
    a.commit();
    // b receives the map, so its later edit targets the same object id as a's.
    exchange(a, b);

    ASSERT_TRUE(a.delete_key(root, "p").ok());
    a.commit();
    ASSERT_TRUE(b.put(profile, "host", std::string("h2")).ok());
    ASSERT_TRUE(b.put(root, "p2", true).ok());
    b.commit();
    exchange(a, b);
    exchange(b, a);
    EXPECT_EQ(describe(a), describe(b));
    EXPECT_FALSE(a.get(root, "p").has_value());  // the map is gone; the edit inside went with it

    // Deleting a key while the other replica overwrites it: the overwrite survives.
    ASSERT_TRUE(a.put(root, "k", std::int64_t{1}).ok());
    a.commit();
    exchange(a, b);
    ASSERT_TRUE(a.delete_key(root, "k").ok());
    a.commit();
    ASSERT_TRUE(b.put(root, "k", std::int64_t{2}).ok());
    b.commit();
    exchange(a, b);
    exchange(b, a);
    // b's overwrite, concurrent with a's delete, is what both replicas read.
    EXPECT_EQ(std::get<std::int64_t>(scalar_at(a, root, "k")), 2);
    EXPECT_EQ(describe(a), describe(b));
}

// Two replicas that each create the same container before hearing of the other lose nothing:
// the maps read as one, at every depth, and edits through either reach both contents.
TEST(DocumentMerge, MapsCreatedConcurrentlyAtOneKeyReadAsOne) {
    Document a(actor_of(1)), b(actor_of(2));
    const ObjId a_list = a.put_object(root, "list", ObjType::Map).value();
    const ObjId a_item = a.put_object(a_list, "item", ObjType::Map).value();
    ASSERT_TRUE(a.put(a_item, "host", std::string("a-host")).ok());
    ASSERT_TRUE(a.put(a_item, "port", std::int64_t{22}).ok());
    ASSERT_TRUE(a.put(a_list, "only-a", true).ok());
    const ObjId a_name = a.put_object(a_item, "name", ObjType::Text).value();
    ASSERT_TRUE(a.splice_text(a_name, 0, 0, "Alpha").ok());
    a.commit();
    const ObjId b_list = b.put_object(root, "list", ObjType::Map).value();
    const ObjId b_item = b.put_object(b_list, "item", ObjType::Map).value();
    ASSERT_TRUE(b.put(b_item, "host", std::string("b-host")).ok());
    ASSERT_TRUE(b.put(b_item, "user", std::string("b-user")).ok());
    ASSERT_TRUE(b.put(b_list, "only-b", true).ok());
    const ObjId b_name = b.put_object(b_item, "name", ObjType::Text).value();
    ASSERT_TRUE(b.splice_text(b_name, 0, 0, "Beta").ok());
    b.commit();
    exchange(a, b);
    exchange(b, a);

    EXPECT_EQ(describe(a), describe(b));
    // Both replicas read the union of keys at each depth of the two concurrently made maps.
    for (const Document* doc : {&a, &b}) {
        const ObjId list = object_at(*doc, root, "list");
        EXPECT_EQ(doc->keys(list), (std::vector<std::string>{"item", "only-a", "only-b"}));
        const ObjId item = object_at(*doc, list, "item");
        EXPECT_EQ(doc->keys(item), (std::vector<std::string>{"host", "name", "port", "user"}));
        // Texts are not joined: one of the two names is read.
        const std::string name = *doc->text(object_at(*doc, item, "name"));
        EXPECT_TRUE(name == "Alpha" || name == "Beta") << name;
    }

    // A delete through one replica's map removes what the other replica's map held.
    ASSERT_TRUE(a.delete_key(a_list, "only-b").ok());
    ASSERT_TRUE(a.put(a_item, "user", std::string("a-user")).ok());
    a.commit();
    exchange(a, b);
    EXPECT_EQ(describe(a), describe(b));
    // b reads through its own ids and sees both edits.
    EXPECT_FALSE(b.get(b_list, "only-b").has_value());
    EXPECT_EQ(std::get<std::string>(scalar_at(b, b_item, "user")), "a-user");
    EXPECT_EQ(b.keys(object_at(b, root, "list")), (std::vector<std::string>{"item", "only-a"}));
}

// Edits that are taken back leave the document exactly as the last commit left it, and the
// next commit builds on that as if they had never been made.
TEST(Document, RollbackTakesBackEveryOpenEdit) {
    Document a(actor_of(1)), b(actor_of(2));
    const ObjId list = a.put_object(root, "list", ObjType::Map).value();
    ASSERT_TRUE(a.put(list, "kept", std::string("yes")).ok());
    const ObjId name = a.put_object(list, "name", ObjType::Text).value();
    ASSERT_TRUE(a.splice_text(name, 0, 0, "Build box").ok());
    a.commit();
    exchange(a, b);
    const std::string before = describe(a);
    // Snapshot of the committed state that rollback must restore exactly.
    const auto heads = a.heads();
    const auto operations = a.operation_count();

    ASSERT_TRUE(a.put(list, "kept", std::string("no")).ok());
    ASSERT_TRUE(a.delete_key(list, "name").ok());
    const ObjId fresh = a.put_object(list, "fresh", ObjType::Map).value();
    ASSERT_TRUE(a.put(fresh, "inside", true).ok());
    // Splicing into the text whose key was just deleted in the same open edit still succeeds,
    // because the text keeps its id.
    ASSERT_TRUE(a.splice_text(name, 0, 5, "Test").ok());
    // The list itself is replaced by a fresh map, covering the outermost kind of edit.
    ASSERT_TRUE(a.put_object(root, "list", ObjType::Map).ok());
    ASSERT_NE(describe(a), before);
    a.rollback();

    EXPECT_FALSE(a.has_uncommitted());
    EXPECT_EQ(describe(a), before);
    EXPECT_EQ(a.heads(), heads);
    EXPECT_EQ(a.operation_count(), operations);
    // After rollback nothing is left to commit.
    EXPECT_EQ(a.commit(), std::nullopt);

    // A persist that fails takes the edits back too.
    ASSERT_TRUE(a.splice_text(name, 9, 0, "!").ok());
    // commit hands the encoded change to this callback. A failing status makes commit return that
    // error and take the edit back.
    const auto refused = a.commit([](const host::EncodedChange&) { return base::Status(base::fail("no room")); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "no room");
    EXPECT_EQ(describe(a), before);

    // These edits build directly on the earlier commit, so "Build box" becomes "Test box" on b
    // after the exchange.
    ASSERT_TRUE(a.splice_text(name, 0, 5, "Test").ok());
    ASSERT_TRUE(a.put(list, "later", std::int64_t{1}).ok());
    a.commit();
    exchange(a, b);
    EXPECT_EQ(describe(a), describe(b));
    EXPECT_EQ(*b.text(name), "Test box");
    // Equal operation counts show that b received no trace of the operations that were taken back.
    EXPECT_EQ(b.operation_count(), a.operation_count());
}

TEST(DocumentMerge, EditsInDifferentPartsOfOneTextKeepBoth) {
    Document a(actor_of(1)), b(actor_of(2));
    const ObjId name = make_text(a, "name", "Build server");
    exchange(a, b);
    ASSERT_TRUE(host::splice_text_diffed(a, name, "Main build server").ok());
    a.commit();
    ASSERT_TRUE(host::splice_text_diffed(b, name, "Build server 2").ok());
    b.commit();
    exchange(a, b);
    exchange(b, a);
    // a's diff touches only the start and b's only the end, so both edits survive in one text.
    EXPECT_EQ(a.text(name), "Main build server 2");
    EXPECT_EQ(b.text(name), "Main build server 2");
}

TEST(DocumentMerge, ConcurrentInsertsAtOnePlaceInterleaveTheSameEverywhere) {
    // Three replicas, each holding the same "ac", make concurrent inserts at one place.
    Document a(actor_of(1)), b(actor_of(2)), c(actor_of(3));
    const ObjId text = make_text(a, "t", "ac");
    exchange(a, b);
    exchange(a, c);
    ASSERT_TRUE(a.splice_text(text, 1, 0, "XX").ok());
    ASSERT_TRUE(b.splice_text(text, 1, 0, "YY").ok());
    ASSERT_TRUE(c.splice_text(text, 1, 1, "Z").ok());  // replaces the 'c' the others keep
    a.commit(), b.commit(), c.commit();
    // Every replica takes changes from all three in the fixed order c, a, b, itself included.
    for (Document* to : {&a, &b, &c}) {
        for (Document* from : {&c, &a, &b}) exchange(*from, *to);
    }
    EXPECT_EQ(a.text(text), b.text(text));
    EXPECT_EQ(a.text(text), c.text(text));
    const std::string merged = *a.text(text);
    EXPECT_NE(merged.find("XX"), std::string::npos) << merged;
    EXPECT_NE(merged.find("YY"), std::string::npos) << merged;
    EXPECT_NE(merged.find('Z'), std::string::npos) << merged;
    // c's replace removed the 'c'. Both inserts and the Z are kept, in an order that may be
    // anything but is the same on every replica.
    EXPECT_EQ(merged.find('c'), std::string::npos) << merged;
}

TEST(DocumentApply, ChangesArrivingBeforeTheirDependenciesWait) {
    Document a;
    ASSERT_TRUE(a.put(root, "k", std::int64_t{1}).ok());
    // Three changes by one actor, each depending on the one before.
    const auto first = a.commit().value();
    const ObjId map = a.put_object(root, "m", ObjType::Map).value();
    a.commit();
    ASSERT_TRUE(a.put(map, "x", true).ok());
    const auto third = a.commit().value();

    Document b;
    // The third change arrives first and waits, because its dependency is unknown.
    auto report = b.apply_change(third.bytes);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->applied, 0u);
    EXPECT_EQ(b.waiting_count(), 1u);
    EXPECT_EQ(describe(b), "{}");
    // The second change also lacks its dependency, so 2 changes are now waiting.
    report = b.apply_change(a.changes()[1].bytes);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(b.waiting_count(), 2u);
    // The first change applies and releases the chain: 3 changes applied, none left waiting.
    report = b.apply_change(first.bytes);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->applied, 3u);
    EXPECT_EQ(report->waiting, 0u);
    EXPECT_EQ(describe(b), describe(a));
    EXPECT_EQ(b.heads(), a.heads());

    // Applying again changes nothing.
    report = b.apply_change(first.bytes);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(report->applied, 0u);
}

TEST(DocumentApply, InconsistentChangesAreRefusedWhole) {
    Document a(actor_of(1));
    const ObjId text = make_text(a, "t", "ab");
    Document b(actor_of(2));
    exchange(a, b);
    const std::string before = describe(b);
    const auto ops_before = b.operation_count();
    const auto heads_before = b.heads();

    // Builds a change from actor 9 that b has never seen. Its deps are b's current heads, and its
    // operation ids count up from start_op.
    const auto forged = [&](std::vector<host::Op> ops, std::uint64_t seq, std::uint64_t start_op) {
        host::Change change;
        change.actor = actor_of(9);
        change.seq = seq;
        change.start_op = start_op;
        change.deps = b.heads();
        change.ops = std::move(ops);
        return host::encode_change(change);
    };
    // An operation id that no replica ever created.
    const host::OpId unknown{99, actor_of(7)};
    const std::vector<std::pair<const char*, host::Bytes>> cases = {
        {"put into an unknown map", forged({host::PutOp{ObjId{unknown}, "k", {}, true}}, 1, 50)},
        {"put into a text", forged({host::PutOp{text, "k", {}, true}}, 1, 50)},
        {"insert into the root map", forged({host::InsertOp{root, {}, U'x'}}, 1, 50)},
        {"insert after an unknown element", forged({host::InsertOp{text, unknown, U'x'}}, 1, 150)},
        {"remove an unknown element", forged({host::RemoveOp{text, unknown}}, 1, 150)},
        {"op ids not after its dependencies", forged({host::PutOp{root, "k", {}, true}}, 1, 1)},
        {"first change with seq 2", forged({host::PutOp{root, "k", {}, true}}, 2, 50)},
        {"no operations", forged({}, 1, 50)},
        {"valid first op, then a bad one",
         forged({host::PutOp{root, "k", {}, true}, host::RemoveOp{text, unknown}}, 1, 150)},
        {"garbage", host::Bytes{1, 2, 3}},
    };
    for (const auto& [name, bytes] : cases) {
        // A refused change leaves the document, the operation count and the heads as they were.
        // The "valid first op" case shows that even the good operation is not kept.
        EXPECT_FALSE(b.apply_change(bytes).ok()) << name;
        EXPECT_EQ(describe(b), before) << name;
        EXPECT_EQ(b.operation_count(), ops_before) << name;
        EXPECT_EQ(b.heads(), heads_before) << name;
    }

    // With an edit open, apply_change refuses, even a change that b already holds.
    ASSERT_TRUE(b.put(root, "open", true).ok());
    EXPECT_FALSE(b.apply_change(a.changes()[0].bytes).ok());
}

TEST(ChangeCodec, RoundTripsEveryOperationAndRefusesDamagedEncodings) {
    host::Change change;
    change.actor = actor_of(1);
    change.seq = 7;
    change.start_op = 300;
    change.deps = {host::ChangeHash{1}, host::ChangeHash{2}};
    const host::OpId other{5, actor_of(2)};
    // One operation of each kind, referring to operation ids of both actors.
    change.ops = {
        host::PutOp{root, "k", {other}, std::string("v")},
        host::PutOp{ObjId{other}, "n", {}, -1.5},
        host::MakeObjectOp{root, "t", {}, ObjType::Text},
        host::DeleteOp{root, "k", {host::OpId{300, actor_of(1)}}},
        host::InsertOp{ObjId{host::OpId{302, actor_of(1)}}, {}, U'😀'},
        host::RemoveOp{ObjId{host::OpId{302, actor_of(1)}}, host::OpId{304, actor_of(1)}},
    };
    const host::Bytes bytes = host::encode_change(change);
    const auto decoded = host::decode_change(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    // Re-encoding the decoded change gives identical bytes, so the encoding round-trips exactly.
    EXPECT_EQ(host::encode_change(*decoded), bytes);
    EXPECT_EQ(decoded->actor, change.actor);
    EXPECT_EQ(decoded->deps, change.deps);
    EXPECT_EQ(decoded->ops.size(), change.ops.size());

    // Every strict prefix is refused, down to the empty one.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_FALSE(host::decode_change(host::ByteView(bytes).first(n)).ok()) << "prefix " << n;
    }
    host::Bytes trailing = bytes;
    trailing.push_back(0);
    // A single trailing byte is refused too.
    EXPECT_FALSE(host::decode_change(trailing).ok());
    // The sequence number follows the version byte, the actor count and the two actors.
    const std::size_t seq_at = 2 + 2 * 16;
    ASSERT_EQ(bytes[seq_at], 7);
    host::Bytes overlong = bytes;
    // Setting the high bit and inserting a zero byte writes the same 7 in two bytes. The decoder
    // must refuse this longer form.
    overlong[seq_at] |= 0x80;
    overlong.insert(overlong.begin() + seq_at + 1, 0x00);
    EXPECT_FALSE(host::decode_change(overlong).ok());
    change.deps = {host::ChangeHash{2}, host::ChangeHash{1}};
    EXPECT_EQ(host::encode_change(change), bytes);  // the encoder sorts what the decoder demands
}

// Seeded random edits on three replicas, partial exchanges while editing, then a full exchange
// in a different order on each replica: all three must read the same document.
TEST(DocumentMerge, ThreeReplicasConvergeUnderRandomInterleavings) {
    // Fixed seeds 1 to 25 make every run, and any failure, reproducible.
    for (std::uint32_t seed = 1; seed <= 25; ++seed) {
        std::mt19937 rng(seed);
        std::vector<Document> replicas;
        for (std::uint8_t i = 1; i <= 3; ++i) replicas.emplace_back(actor_of(i));
        const std::vector<std::string> keys = {"a", "b", "c", "name"};
        // pick(n) returns a uniform value in 0..n-1, so n must be at least 1.
        const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };

        for (int step = 0; step < 120; ++step) {
            Document& doc = replicas[pick(3)];
            // Objects reachable from the root, one level deep, to edit inside.
            std::vector<ObjId> maps = {root}, texts;
            for (const std::string& k : doc.keys(root)) {
                const auto value = doc.get(root, k);
                if (const auto* ref = std::get_if<ObjRef>(&*value)) {
                    (ref->type == ObjType::Map ? maps : texts).push_back(ref->id);
                }
            }
            const ObjId map = maps[pick(maps.size())];
            const std::string& key = keys[pick(keys.size())];
            // Choices 0 to 3 put a scalar, put an object or delete. Choices 4 and 5 splice a text
            // when one exists, and do nothing otherwise.
            switch (pick(6)) {
                case 0: ASSERT_TRUE(doc.put(map, key, std::int64_t(pick(100))).ok()); break;
                case 1: ASSERT_TRUE(doc.put(map, key, std::string(1, char('p' + pick(5)))).ok()); break;
                case 2: ASSERT_TRUE(doc.put_object(map, key, pick(2) ? ObjType::Map : ObjType::Text).ok()); break;
                case 3: ASSERT_TRUE(doc.delete_key(map, key).ok()); break;
                default:
                    if (!texts.empty()) {
                        const ObjId text = texts[pick(texts.size())];
                        const std::size_t length = doc.text(text)->size();  // ASCII only
                        // index ranges over 0..length. remove is at most 3 and never runs past the
                        // end: with length 5 and index 4, min(3,1)+1 = 2 allows removing 0 or 1.
                        const std::size_t index = pick(length + 1);
                        const std::size_t remove = pick(std::min<std::size_t>(3, length - index) + 1);
                        ASSERT_TRUE(
                            doc.splice_text(text, index, remove, std::string(pick(3), char('x' + pick(3)))).ok());
                    }
            }
            // About one step in three commits. Otherwise the edits stay open into later steps.
            if (pick(3) == 0) doc.commit();
            // About one step in eight, both sides commit first, since apply_change refuses while
            // edits are open, and then they exchange.
            if (pick(8) == 0) {
                Document& to = replicas[pick(3)];
                if (&to != &doc) {
                    to.commit();
                    doc.commit();
                    exchange(doc, to, &rng);
                }
            }
        }
        // Everything is committed before the final exchange.
        for (Document& doc : replicas) doc.commit();
        for (std::size_t to = 0; to < 3; ++to) {
            // Each replica takes changes from the other two, starting with a different neighbour
            // each time.
            for (std::size_t k = 1; k <= 2; ++k) exchange(replicas[(to + k) % 3], replicas[to], &rng);
        }
        // No change is left waiting, so every dependency arrived.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(replicas[k].waiting_count(), 0u) << "seed " << seed;
        EXPECT_EQ(describe(replicas[0]), describe(replicas[1])) << "seed " << seed;
        EXPECT_EQ(describe(replicas[0]), describe(replicas[2])) << "seed " << seed;
        EXPECT_EQ(replicas[0].heads(), replicas[1].heads()) << "seed " << seed;
        EXPECT_EQ(replicas[0].heads(), replicas[2].heads()) << "seed " << seed;
        EXPECT_EQ(replicas[0].operation_count(), replicas[2].operation_count()) << "seed " << seed;
    }
}

}  // namespace
