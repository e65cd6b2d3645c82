// The list's accessibility tree is handed out again while nothing it shows has changed; every
// change that alters it must be seen at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>

#include "app/list/visible_profiles.h"
#include "doc/availability.h"
#include "frame_fixture.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
// Trees in failures: the identifiers, depth first.
inline void PrintTo(const AccessNode& node, std::ostream* os) {
    *os << node.id << (node.selected ? "*" : "");
    // A leaf prints only its id and selection mark, while a parent adds its children in brackets.
    if (node.children.empty()) return;
    *os << " [";
    for (const AccessNode& child : node.children) {
        PrintTo(child, os);
        *os << ' ';
    }
    *os << ']';
}
}  // namespace host

namespace remote {
namespace {

using testing::FrameFixture;
using testing::make_profile;

std::vector<ConnectionProfile> rows(int count) {
    std::vector<ConnectionProfile> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(make_profile("Host " + std::to_string(i), i % 2 ? ConnectionKind::Vnc : ConnectionKind::Ssh,
                                   "10.0.0." + std::to_string(i), i % 2 ? 5900 : 22));
        out.back().presence = Presence::Offline;
    }
    return out;
}

TEST(AccessCacheTest, TheSameTreeComesBackWhileNothingChanges) {
    FrameFixture f(rows(20));
    // The tree is shared and compared by pointer, so an equal pointer later means the cached tree
    // was handed out again.
    const host::AccessTree first = f.app().accessibility_tree();
    f.draw();
    f.move({5, 5});  // the pointer is not part of the tree
    const host::AccessTree again = f.app().accessibility_tree();
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(*again, f.app().build_accessibility_tree());
}

// Each change, made after a tree was handed out, must show in the next tree: it differs from
// the one before and equals a tree built afresh.
struct Change {
    const char* name;
    // The env argument lets a change keep a ScopedEnv alive in the loop body until the check after
    // it has run.
    std::function<void(FrameFixture&, std::optional<testsupport::ScopedEnv>&)> make;
};

TEST(AccessCacheTest, EveryChangeThatAltersTheTreeIsSeenAtOnce) {
    const Change changes[] = {
        {"selection", [](FrameFixture& f, auto&) { f.app().apply(message::Select{f.app().profiles()[3].id}); }},
        {"selection by key", [](FrameFixture& f, auto&) { f.named_key("ArrowDown"); }},
        {"favourite", [](FrameFixture& f, auto&) { f.app().apply(message::ToggleFavorite{f.app().profiles()[5].id}); }},
        {"search focus", [](FrameFixture& f, auto&) { f.char_key("/"); }},
        {"typing a search",
         [](FrameFixture& f, auto&) {
             f.char_key("/");
             (void)f.app().accessibility_tree();
             f.char_key("1");
         }},
        {"search set by accessibility",
         [](FrameFixture& f, auto&) {
             // The search text is set through the accessibility action instead of keys.
             f.app().invoke_control("remote.field:search", host::AccessAction::SetText, std::string("host 1"));
         }},
        {"wheel", [](FrameFixture& f, auto&) { f.wheel_lines(-1); }},
        {"window size",
         [](FrameFixture& f, auto&) {
             f.layout(900, 600);
             f.draw();
         }},
        {"navigation", [](FrameFixture& f, auto&) { f.app().apply(message::ToggleNavigation{}); }},
        {"rename",
         [](FrameFixture& f, auto&) {
             f.app().edit_profiles(action::RenameConnection{f.app().profiles()[2].id, "Renamed"});
         }},
        {"delete",
         [](FrameFixture& f, auto&) { f.app().edit_profiles(action::DeleteConnection{f.app().profiles()[2].id}); }},
        {"document change",
         [](FrameFixture& f, auto&) {
             std::vector<ConnectionProfile> read = f.app().profiles();
             read[7].presence = Presence::Online;
             f.fixture.store_profiles(read);
         }},
        {"live sessions allowed",
         [](FrameFixture&, std::optional<testsupport::ScopedEnv>& env) {
             // Only the environment changes, with no call into the application, yet the next tree
             // must still reflect it.
             env.emplace(std::string(kLiveSessionsVariable), "1");
         }},
        {"notice", [](FrameFixture& f, auto&) { f.app().apply(message::RequestConnect{ConnectionId::generate()}); }},
        {"confirmation",
         [](FrameFixture& f, auto&) { f.app().apply(message::RequestDelete{f.app().profiles()[1].id}); }},
        {"form and back",
         [](FrameFixture& f, auto&) {
             f.app().apply(message::NewConnection{});
             (void)f.app().accessibility_tree();
             f.app().apply(message::ToggleFavorite{f.app().profiles()[0].id});
             f.app().apply(message::ShowList{});
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        std::optional<testsupport::ScopedEnv> env;
        // Each change gets a fresh fixture and environment, so changes never build on one another.
        FrameFixture f(rows(20));
        const host::AccessTree before = f.app().accessibility_tree();
        // Two consecutive requests return the same tree, which is the precondition for the check
        // after the change.
        ASSERT_EQ(before.get(), f.app().accessibility_tree().get()) << "kept between the changes";
        change.make(f, env);
        const host::AccessTree after = f.app().accessibility_tree();
        EXPECT_NE(*after, *before);
        EXPECT_EQ(*after, f.app().build_accessibility_tree());
    }
}

// One list taken through edits, removals and reorders in turn: after each, the tree made from
// the kept rows equals one built afresh.
TEST(AccessCacheTest, KeptRowsFollowEditsRemovalsAndReordersInTurn) {
    // One fixture carries through every step, so each step starts from the state the previous step
    // left.
    FrameFixture f(rows(30));
    f.draw();
    // The index is read at call time, so after removals or reorders the same index can name a
    // different profile.
    auto id = [&](std::size_t i) { return f.app().profiles()[i].id; };
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"rename",
         [&] {
             f.app().edit_profiles(action::RenameConnection{id(4), "Renamed"});
         }},
        {"rename to the top",
         [&] {
             f.app().edit_profiles(action::RenameConnection{id(20), "AAA first"});
         }},
        {"favourite to the top", [&] { f.app().apply(message::ToggleFavorite{id(12)}); }},
        {"removal", [&] { f.app().edit_profiles(action::DeleteConnection{id(7)}); }},
        {"removal of the selection",
         [&] {
             f.app().apply(message::Select{id(9)});
             // The selected row itself is removed, so the tree must drop both the row and its
             // selection.
             f.app().edit_profiles(action::DeleteConnection{id(9)});
         }},
        {"the document reversed",
         [&] {
             // The reversed list is written straight to the document instead of through
             // edit_profiles.
             std::vector<ConnectionProfile> read = f.app().profiles();
             std::reverse(read.begin(), read.end());
             read[3].name = "Changed where it moved";
             f.fixture.store_profiles(read);
         }},
        {"a search and back",
         [&] {
             f.char_key("/");
             f.char_key("1");
             // The tree is also checked mid-step while the search filters rows. The outer check
             // then sees the list after the search is cleared.
             EXPECT_EQ(*f.app().accessibility_tree(), f.app().build_accessibility_tree());
             f.app().invoke_control("remote.field:search", host::AccessAction::SetText, std::string());
         }},
        {"edits in a row before one frame",
         [&] {
             // Several changes land before one draw. Toggling row 25 twice leaves its mark as it
             // was, while its rename remains.
             f.app().apply(message::ToggleFavorite{id(25)});
             f.app().edit_profiles(action::RenameConnection{id(25), "Zed"});
             f.app().apply(message::ToggleFavorite{id(2)});
             f.app().apply(message::ToggleFavorite{id(25)});
         }},
        {"a favourite while searching",
         [&] {
             f.app().invoke_control("remote.field:search", host::AccessAction::SetText, std::string("2"));
             (void)f.app().accessibility_tree();
             ASSERT_GT(f.app().visible_order().size(), 2u);
             // The rename to "No match" should drop the first visible row out of the "2" filter,
             // and the visible order must equal a fresh recomputation.
             f.app().apply(message::ToggleFavorite{id(f.app().visible_order().back())});
             f.app().edit_profiles(action::RenameConnection{id(f.app().visible_order().front()), "No match"});
             EXPECT_EQ(f.app().visible_order(), visible_profile_indexes(f.app().profiles(), "2"));
             EXPECT_EQ(*f.app().accessibility_tree(), f.app().build_accessibility_tree());
             f.app().invoke_control("remote.field:search", host::AccessAction::SetText, std::string());
         }},
        {"scrolled to the end", [&] { f.wheel_lines(-40); }},
        {"selection moved", [&] { f.app().apply(message::Select{f.app().profiles()[f.app().visible_order()[5]].id}); }},
        {"narrower window",
         [&] {
             f.layout(700, 500);
             f.draw();
         }},
    };
    for (const auto& [name, make] : steps) {
        SCOPED_TRACE(name);
        const host::AccessTree before = f.app().accessibility_tree();
        make();
        f.draw();
        const host::AccessTree after = f.app().accessibility_tree();
        EXPECT_NE(*after, *before);
        EXPECT_EQ(*after, f.app().build_accessibility_tree());
        // After every step, the kept visible order equals one recomputed from the profiles and the
        // current search text.
        EXPECT_EQ(f.app().visible_order(), visible_profile_indexes(f.app().profiles(), f.app().search_text()));
    }
}

const host::AccessNode& list_of(const host::AccessNode& tree) {
    // The list node is found by its identifier in the given tree.
    const host::AccessNode* list = host::find_access_node(tree, "remote.list");
    EXPECT_NE(list, nullptr);
    return *list;
}

// Moving the selection remakes the two rows it leaves and reaches; every other row is the very
// node the last tree held.
TEST(AccessCacheTest, RowsThatDidNotChangeAreSharedWithTheLastTree) {
    FrameFixture f(rows(50));
    f.draw();
    // Selecting visible row 2 and pressing ArrowDown twice leaves that row and reaches row 4. Only
    // those two rows should stop sharing their nodes with the old tree.
    f.app().apply(message::Select{f.app().profiles()[f.app().visible_order()[2]].id});
    const host::AccessTree before = f.app().accessibility_tree();
    f.named_key("ArrowDown");
    f.named_key("ArrowDown");
    const host::AccessTree after = f.app().accessibility_tree();
    const host::AccessChildren& old_rows = list_of(*before).children;
    const host::AccessChildren& new_rows = list_of(*after).children;
    ASSERT_EQ(old_rows.size(), new_rows.size());
    std::vector<std::string> remade;
    // Only ListItem rows are counted, and a row counts as remade when its shared node differs from
    // the one at the same position.
    for (std::size_t i = 0; i < new_rows.size(); ++i)
        if (new_rows[i].role == host::AccessRole::ListItem && old_rows.shared(i) != new_rows.shared(i))
            remade.push_back(new_rows[i].label);
    EXPECT_EQ(remade.size(), 2u) << ::testing::PrintToString(remade);
    EXPECT_EQ(*after, f.app().build_accessibility_tree());
}

TEST(AccessCacheTest, AConnectedSessionShowsItsProfileOnlineInTheList) {
    // Live sessions are allowed only for this test's scope.
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(rows(4));
    const ConnectionId id = f.app().profiles()[0].id;
    // Connecting and then returning to the list still shows the profile as offline while the
    // session is only connecting.
    f.app().apply(message::ConnectNow{id});
    f.app().apply(message::ShowList{});
    const host::AccessTree connecting = f.app().accessibility_tree();
    const std::string select = "remote.connection:" + id.to_string() + ":select";
    EXPECT_NE(host::find_access_node(*connecting, select)->description.find("offline"), std::string::npos);

    // The worker's status changes without any call into the application.
    f.fixture.last_ssh().status->set(SessionStatus::connected());
    // The status is set directly on the session's status object, yet the next tree must already
    // show the profile online and match a fresh build.
    const host::AccessTree connected = f.app().accessibility_tree();
    EXPECT_NE(host::find_access_node(*connected, select)->description.find("online"), std::string::npos);
    EXPECT_EQ(*connected, f.app().build_accessibility_tree());
}

}  // namespace
}  // namespace remote
