/*
 * Tests ActionHost::dispatch_with_context against a document store in a temporary folder. The
 * tests cover which heads an EditRecord hands over as its baseline, what it records for the last
 * dispatched action, and that a failed apply or a failed save changes nothing in memory or on
 * disk. A last test covers how ActionRegistry decodes by kind. PutKey, the only action used,
 * writes true under its key at the root and can fail after that write.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/actions/action_host.h"
#include "host/actions/action_registry.h"
#include "host/document/document_store.h"
#include "host/tests/document/store_faults.h"
#include "tools/testsupport/isolated_env.h"

namespace {

using host::ActionHost;
using host::EditRecord;
using host::InvocationContext;

// Puts one key at the root, then optionally fails as an apply may after part of its edit.
class PutKey final : public host::TypedAction {
public:
    PutKey(std::string key, bool fail_after = false) : key_(std::move(key)), fail_after_(fail_after) {}
    std::string debug_description() const override { return "PutKey(" + key_ + ")"; }
    base::Status apply(host::Document& document) const override {
        if (auto s = document.put(host::ObjId::root(), key_, true); !s) return s;
        if (fail_after_) return base::fail("The edit went wrong halfway.");
        return {};
    }

private:
    std::string key_;
    bool fail_after_;
};

// The last field is left empty, and the recorded context's actor is then expected to be the
// document's own actor.
const InvocationContext kContext{"dev.example.test", "Example", "Put key", std::nullopt};

// Turns a failed open into an exception, so the fixture's member initialisers can build the store
// directly.
host::DocumentStore open_store(const std::string& path) {
    auto store = host::DocumentStore::open(path);
    if (!store) throw std::runtime_error(store.error());
    return std::move(store).value();
}

class Dispatch : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, so no two tests share a document file.
    std::string path = testsupport::make_temp_dir("dispatch") + "/document.sqlite3";
    host::DocumentStore store = open_store(path);
    EditRecord record;
};

TEST_F(Dispatch, TheBaselineIsTheHeadsBeforeTheFirstEditAndIsHandedOverOnce) {
    ASSERT_TRUE(store.document().put(host::ObjId::root(), "earlier", true).ok());
    // Committed first, so the heads read next are the ones the first dispatch starts from.
    ASSERT_TRUE(store.commit().value());
    const auto start = store.document().heads();

    EXPECT_FALSE(record.has_baseline());
    ASSERT_TRUE(ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("a"), kContext).ok());
    ASSERT_TRUE(ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("b"), kContext).ok());
    const auto after_second = store.document().heads();

    // Two dispatches give one baseline: the heads before the first edit since the last take.
    // Taking clears it, so a second take is empty.
    EXPECT_EQ(record.take_baseline(), start);
    EXPECT_EQ(record.take_baseline(), std::nullopt);

    // After a take, the next dispatch starts a new baseline at the heads the second edit left.
    ASSERT_TRUE(ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("c"), kContext).ok());
    EXPECT_EQ(record.take_baseline(), after_second);
}

TEST_F(Dispatch, RecordsTheActionWithItsContextAndTheDocumentsActor) {
    const auto before = store.document().heads();
    ASSERT_TRUE(ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("a"), kContext).ok());
    const auto& last = record.last_dispatched();
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->kind, "test.edit");
    EXPECT_EQ(last->description, "PutKey(a)");
    EXPECT_EQ(last->context.label, "Put key");
    EXPECT_EQ(last->context.source_id, "dev.example.test");
    EXPECT_EQ(last->context.application_name, "Example");
    EXPECT_EQ(last->context.actor, store.document().actor());
    EXPECT_EQ(last->heads_before, before);
    EXPECT_EQ(last->heads_after, store.document().heads());
    // Shows that the edit moved the heads, so the two equality checks above cannot pass on heads
    // that never changed.
    EXPECT_NE(last->heads_after, last->heads_before);
}

// Neither a failed apply nor a failed save leaves anything behind, in memory or later on disk.
TEST_F(Dispatch, AFailedApplyOrSaveLeavesTheDocumentAsItWas) {
    ASSERT_TRUE(ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("a"), kContext).ok());
    const auto heads = store.document().heads();
    const auto operations = store.document().operation_count();

    const base::Status halfway =
        ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("half", true), kContext);
    ASSERT_FALSE(halfway.ok());
    EXPECT_EQ(halfway.error(), "The edit went wrong halfway.");
    // The record still holds the earlier successful action.
    EXPECT_EQ(record.last_dispatched()->description, "PutKey(a)");  // the failed one is not recorded
    // PutKey wrote "half" before failing, so its absence shows the partial edit was undone.
    EXPECT_FALSE(store.document().get(host::ObjId::root(), "half").has_value());

    // From here the file refuses new changes, so the edit applies in memory but cannot be saved.
    store_faults::refuse_new_changes(path);
    const base::Status unsaved =
        ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("unsaved"), kContext);
    ASSERT_FALSE(unsaved.ok());
    EXPECT_EQ(unsaved.error(), "the document file refused it (disk refused the write)");
    EXPECT_FALSE(store.document().get(host::ObjId::root(), "unsaved").has_value());
    EXPECT_EQ(store.document().heads(), heads);
    // Unchanged heads and operation count show that the unsaved edit was rolled back in memory,
    // not merely hidden.
    EXPECT_EQ(store.document().operation_count(), operations);
    EXPECT_FALSE(store.document().has_uncommitted());

    // The next edit that can be saved carries nothing of the failed ones.
    store_faults::accept_new_changes(path);
    ASSERT_TRUE(ActionHost::dispatch_with_context(record, store, "test.edit", PutKey("b"), kContext).ok());
    const auto reopened = open_store(path);
    const host::Document& doc = reopened.document();
    EXPECT_TRUE(doc.get(host::ObjId::root(), "a").has_value());
    EXPECT_TRUE(doc.get(host::ObjId::root(), "b").has_value());
    EXPECT_FALSE(doc.get(host::ObjId::root(), "half").has_value());
    EXPECT_FALSE(doc.get(host::ObjId::root(), "unsaved").has_value());
    // Exactly one operation more than after "a": the saved "b" carried nothing of "half" or
    // "unsaved".
    EXPECT_EQ(doc.operation_count(), operations + 1);
}

TEST(ActionRegistry, DecodesByKindAndReplacesADecoderRegisteredAgain) {
    host::ActionRegistry registry;
    registry.insert("test.edit", [](std::string_view payload) -> host::DecodeResult {
        return host::ActionDecodeError{"test.edit", "first: " + std::string(payload)};
    });
    // Inserting the same kind again replaces the first decoder. The size stays one, and the first
    // decoder's "first:" error never appears.
    registry.insert("test.edit", [](std::string_view payload) -> host::DecodeResult {
        if (payload.empty()) return host::ActionDecodeError{"test.edit", "empty payload"};
        return std::make_unique<PutKey>(std::string(payload));
    });
    EXPECT_EQ(registry.size(), 1u);

    const auto decoded = registry.decode("test.edit", "k");
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::TypedAction>>(decoded));
    EXPECT_EQ(std::get<std::unique_ptr<host::TypedAction>>(decoded)->debug_description(), "PutKey(k)");

    EXPECT_EQ(std::get<host::ActionDecodeError>(registry.decode("test.edit", "")),
              (host::ActionDecodeError{"test.edit", "empty payload"}));
    // An unregistered kind gives an error that names that kind.
    const auto unknown = std::get<host::ActionDecodeError>(registry.decode("other.kind", "k"));
    EXPECT_EQ(unknown.kind, "other.kind");
    EXPECT_EQ(host::describe(unknown), "other.kind: no decoder is registered for this action kind");
}

}  // namespace
