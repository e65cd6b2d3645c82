/*
 * Checks that DocumentSync delivers the document to the application on its first call, after
 * commits made through the same store, and after another store on the same file commits and the
 * sync refreshes. FakeApplication counts each delivery.
 */
#include "host/app/document_sync.h"

#include <gtest/gtest.h>

#include "host/tests/app/fake_application.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

TEST(DocumentSyncTest, DeliversAtStartOnOwnEditsAndOnOtherInstancesChanges) {
    const std::string path = testsupport::make_temp_dir("sync") + "/doc.sqlite3";
    auto first = DocumentStore::open(path).value();
    auto second = DocumentStore::open(path).value();
    testing::FakeApplication app;
    // The fake writes "seeded" during its first document_changed, so the test can check that the
    // sync commits this edit and does not deliver it back.
    app.write_on_first_change = true;
    DocumentSync sync(app, first);

    EXPECT_TRUE(sync.deliver_if_changed());
    EXPECT_EQ(app.document_changes, 1);
    // The application's own write while being told is committed, and is not news to it.
    EXPECT_FALSE(first.document().has_uncommitted());
    EXPECT_FALSE(sync.deliver_if_changed());
    EXPECT_EQ(app.document_changes, 1);

    ASSERT_TRUE(first.document().put(ObjId::root(), "k", ScalarValue(std::string("v"))).ok());
    ASSERT_TRUE(first.commit().ok());
    EXPECT_TRUE(sync.deliver_if_changed());
    EXPECT_EQ(app.document_changes, 2);

    auto quiet = sync.refresh_and_deliver();
    ASSERT_TRUE(quiet.ok());
    EXPECT_FALSE(*quiet);

    // Another instance's change arrives through refresh.
    ASSERT_TRUE(second.refresh().ok());
    // The second store sees this key only because the sync committed the fake's edit to the shared
    // file.
    EXPECT_TRUE(second.document().get(ObjId::root(), "seeded").has_value());
    ASSERT_TRUE(second.document().put(ObjId::root(), "other", ScalarValue(std::int64_t{1})).ok());
    ASSERT_TRUE(second.commit().ok());
    auto changed = sync.refresh_and_deliver();
    ASSERT_TRUE(changed.ok());
    EXPECT_TRUE(*changed);
    EXPECT_EQ(app.document_changes, 3);
    EXPECT_TRUE(first.document().get(ObjId::root(), "other").has_value());
}

}  // namespace
}  // namespace host
