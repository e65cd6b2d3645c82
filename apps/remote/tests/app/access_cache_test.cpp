// The list's accessibility tree is handed out again while nothing it shows has changed; every
// change that alters it must be seen at once.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "doc/availability.h"
#include "frame_fixture.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
// Trees in failures: the identifiers, depth first.
inline void PrintTo(const AccessNode& node, std::ostream* os) {
    *os << node.id << (node.selected ? "*" : "");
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
        FrameFixture f(rows(20));
        const host::AccessTree before = f.app().accessibility_tree();
        ASSERT_EQ(before.get(), f.app().accessibility_tree().get()) << "kept between the changes";
        change.make(f, env);
        const host::AccessTree after = f.app().accessibility_tree();
        EXPECT_NE(*after, *before);
        EXPECT_EQ(*after, f.app().build_accessibility_tree());
    }
}

TEST(AccessCacheTest, AConnectedSessionShowsItsProfileOnlineInTheList) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(rows(4));
    const ConnectionId id = f.app().profiles()[0].id;
    f.app().apply(message::ConnectNow{id});
    f.app().apply(message::ShowList{});
    const host::AccessTree connecting = f.app().accessibility_tree();
    const std::string select = "remote.connection:" + id.to_string() + ":select";
    EXPECT_NE(host::find_access_node(*connecting, select)->description.find("offline"), std::string::npos);

    // The worker's status changes without any call into the application.
    f.fixture.last_ssh().status->set(SessionStatus::connected());
    const host::AccessTree connected = f.app().accessibility_tree();
    EXPECT_NE(host::find_access_node(*connected, select)->description.find("online"), std::string::npos);
    EXPECT_EQ(*connected, f.app().build_accessibility_tree());
}

}  // namespace
}  // namespace remote
