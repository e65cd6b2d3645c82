// The connection list: order and filter, the header texts, rows, scrolling and its
// accessibility nodes.
#include <gtest/gtest.h>

#include "app/list/list_accessibility.h"
#include "app/list/list_view.h"
#include "app/list/visible_profiles.h"
#include "apps/remote/tests/app/frame_fixture.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::FrameFixture;
using testing::make_profile;

// Builds `count` VNC profiles that share one address. Indices below 10 get a zero after "Host ",
// so the names sort in index order: i=3 gives "Host 03", i=12 gives "Host 12", and index 1 is the
// only name holding "st 01".
std::vector<ConnectionProfile> many(std::size_t count) {
    std::vector<ConnectionProfile> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = (i < 10 ? "Host 0" : "Host ") + std::to_string(i);
        out.push_back(make_profile(name, ConnectionKind::Vnc, "10.0.0.1", 5900));
    }
    return out;
}

// Keeps only the names from visible_profiles, in the order it returns them, so one vector
// comparison checks both the filtering and the ordering.
std::vector<std::string> names(const std::vector<ConnectionProfile>& profiles, std::string_view query) {
    std::vector<std::string> out;
    for (const auto& p : visible_profiles(profiles, query)) out.push_back(p.name);
    return out;
}

TEST(VisibleProfilesTest, FavouritesFirstThenNamesAndTheQueryMatchesEveryField) {
    auto beta = make_profile("beta", ConnectionKind::Ssh, "b.example", 22);
    auto alpha = make_profile("Alpha", ConnectionKind::Vnc, "a.example", 5900);
    alpha.favorite = true;
    auto alpha2 = make_profile("alpha2", ConnectionKind::Orvi, "node", 0);
    auto rdp = make_profile("zeta", ConnectionKind::Rdp, "z.example", 3389);
    rdp.group = "Lab";
    const std::vector<ConnectionProfile> profiles{beta, alpha, alpha2, rdp};

    // Each case pairs a query with the expected names in order. "  ALP  " shows that surrounding
    // spaces are dropped and case is ignored. "lab" matches zeta only through its group, and
    // "tester" matches the user that make_profile fills in for SSH profiles.
    const struct {
        std::string_view query;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {"Alpha", "alpha2", "beta", "zeta"}},
        {"  ALP  ", {"Alpha", "alpha2"}},
        {"ssh", {"beta"}},  // the kind's document value, though no name or host holds it
        {"orvi", {"alpha2"}},
        {"lab", {"zeta"}},
        {"tester", {"beta"}},  // the SSH user
        {"nothing", {}},
    };
    // Streaming the query into the failure message names which case broke, because the loop would
    // otherwise report only the vectors.
    for (const auto& c : cases) EXPECT_EQ(names(profiles, c.query), c.expected) << "query \"" << c.query << '"';
}

// Live sessions are switched on so that connectability depends on the profile's kind. The expected
// subtitles show that a third part appears only once b becomes RDP.
TEST(ListScreenTest, TitleAndBothSubtitleForms) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    auto a = make_profile("A", ConnectionKind::Ssh, "a.example", 22);
    a.presence = Presence::Online;
    auto b = make_profile("B", ConnectionKind::Vnc, "b.example", 5900);
    const std::vector<std::size_t> order{0, 1};
    std::vector<ConnectionProfile> profiles{a, b};
    // The fourth field is a connected profile id: passing b.id counts b online even though its
    // presence was never set.
    EXPECT_EQ(list_subtitle({profiles, order, std::nullopt, std::nullopt}), "2 saved \u00b7 1 online");
    EXPECT_EQ(list_subtitle({profiles, order, std::nullopt, b.id}), "2 saved \u00b7 2 online")
        << "a connected session shows its profile online";
    profiles[1].kind = ConnectionKind::Rdp;
    EXPECT_EQ(list_subtitle({profiles, order, std::nullopt, std::nullopt}),
              "2 saved \u00b7 1 online \u00b7 1 connectable here");

    // The title switches at a width of 520. Exactly 520 gets the long title and 519.5 gets the
    // short one, so the boundary belongs to the long form.
    EXPECT_EQ(list_title(520), "Remote Machines");
    EXPECT_EQ(list_title(519.5), "Remote");
}

// SSH summaries are user@host:port with the fixture's "tester" user. VNC shows only the host. Orvi
// ids longer than 12 characters keep their first 12 plus an ellipsis, so the 16-character id is
// cut and the 12-character one is shown whole.
TEST(ListScreenTest, TargetSummaries) {
    auto ssh = make_profile("s", ConnectionKind::Ssh, "box", 2222);
    auto vnc = make_profile("v", ConnectionKind::Vnc, "screen", 0);
    auto orvi = make_profile("o", ConnectionKind::Orvi, "abcdefghijklmnop", 0);
    auto short_orvi = make_profile("o", ConnectionKind::Orvi, "abcdefghijkl", 0);
    EXPECT_EQ(target_summary(ssh), "tester@box:2222");
    EXPECT_EQ(target_summary(vnc), "screen");
    EXPECT_EQ(target_summary(orvi), "Orvi device abcdefghijkl\u2026");
    EXPECT_EQ(target_summary(short_orvi), "Orvi device abcdefghijkl");
}

// Metrics twice as tall as the fixed ones: rows must grow to hold them.
class TallText final : public host::TextRenderer {
public:
    // Width is half the size per character, height is twice the size and the third value is 0.6 of
    // it. Only the height matters for the row-height checks below.
    host::TextMetrics measure(std::string_view text, double size, int, host::FontFace) const override {
        return {static_cast<double>(text.size()) * 0.5 * size, 2.0 * size, 0.6 * size};
    }
};

// The compact switch sits at 620: a 620-wide area keeps the regular arrangement and 619 is
// compact. With plain metrics, each arrangement's row height is exactly its minimum.
TEST(ListScreenTest, RowHeightsInBothArrangements) {
    host::FixedMetricsTextRenderer plain;
    EXPECT_EQ(list_layout({0, 0, 620, 800}, plain).row_height, kRowMinHeight);
    EXPECT_FALSE(list_layout({0, 0, 620, 800}, plain).compact);
    const ListLayout compact = list_layout({0, 0, 619, 800}, plain);
    EXPECT_TRUE(compact.compact);
    EXPECT_EQ(compact.row_height, kCompactRowMinHeight);
    host::FixedMetricsTextRenderer doubled(2.0);
    EXPECT_FALSE(list_layout({0, 0, 620, 800}, doubled).compact) << "the threshold is in logical pixels";
    EXPECT_TRUE(list_layout({0, 0, 619, 800}, doubled).compact);

    // Rows take their height from the measured text, not only from the constants. Tall metrics
    // push both the regular (1000 wide) and the compact (500 wide) rows past their minimums.
    TallText tall;
    EXPECT_GT(list_layout({0, 0, 1000, 800}, tall).row_height, kRowMinHeight);
    EXPECT_GT(list_layout({0, 0, 500, 800}, tall).row_height, kCompactRowMinHeight);
}

// With live sessions on, the SSH row gets a Connect button and the RDP row shows a "Not supported"
// pill instead. The secondary line joins the target summary and the group with a middle dot.
TEST(ListScreenTest, RowsShowTheirPartsAndTheTrailingControlHasOneWidth) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    auto ready = make_profile("Ready box", ConnectionKind::Ssh, "r.example", 22);
    ready.group = "lab";
    ready.last_used = "2h ago";
    auto rdp = make_profile("Old desk", ConnectionKind::Rdp, "d.example", 3389);
    FrameFixture f({ready, rdp});
    EXPECT_NE(f.scene.find_text("Ready box"), nullptr);
    EXPECT_NE(f.scene.find_text("SSH"), nullptr);
    EXPECT_NE(f.scene.find_text("tester@r.example:22 \u00b7 lab"), nullptr);
    EXPECT_NE(f.scene.find_text("2h ago"), nullptr);
    EXPECT_NE(f.scene.find_text("Not supported"), nullptr);
    EXPECT_NE(f.scene.find_text("Remote Machines"), nullptr);

    const host::Rect connect = f.region_of(message::RequestConnect{ready.id});
    const host::Rect edit_ready = f.region_of(message::EditConnection{ready.id});
    const host::Rect edit_rdp = f.region_of(message::EditConnection{rdp.id});
    EXPECT_EQ(edit_ready.x0, edit_rdp.x0) << "rows line up";
    // The Connect region must be at least as wide as the pill text measured at size 13, so both
    // kinds of trailing control take the same space and the Edit buttons line up.
    EXPECT_GE(connect.width(), host::FixedMetricsTextRenderer().measure("Not supported", 13, 2).width);
    // Scans every hit region to show that none sends RequestConnect for the RDP row.
    for (const HitRegion& r : f.app().hit_regions().all())
        EXPECT_FALSE(std::holds_alternative<message::RequestConnect>(r.message) &&
                     std::get<message::RequestConnect>(r.message).connection_id == rdp.id)
            << "a pill is not clickable";
}

TEST(ListScreenTest, EmptyAndNoMatchTexts) {
    FrameFixture empty;
    EXPECT_NE(empty.scene.find_text("No machines yet"), nullptr);
    EXPECT_NE(empty.scene.find_text("Add one to reach it over SSH, VNC, or the Orvi relay."), nullptr);
    // Clicking the centre of the drawn New button must switch the view to the new-connection form.
    empty.click(empty.region_of(message::NewConnection{}).center());
    EXPECT_TRUE(std::holds_alternative<view::NewForm>(empty.app().view()));

    FrameFixture f(many(30));
    // Scrolls down first, so the later checks prove that a search with no match resets a non-zero
    // offset and its range to zero.
    f.wheel_lines(-5);
    f.draw();
    EXPECT_GT(f.app().list_scroll().offset, 0);
    f.app().apply(message::FocusField{TextField::Search});
    // No name, host, kind or user in many() contains "q", so this one keystroke empties the list.
    f.char_key("q");
    EXPECT_NE(f.scene.find_text("No machines match your search."), nullptr);
    EXPECT_EQ(f.app().list_scroll().offset, 0);
    EXPECT_EQ(f.app().list_scroll().max, 0);
}

TEST(ListScrollTest, WheelStepsAndClamping) {
    FrameFixture f(many(30));
    const ListScroll& scroll = f.app().list_scroll();
    // This layout must use the same area the fixture lays the list out in, or the expected maximum
    // drifts.
    const ListLayout layout = list_layout({64, 0, 1280, 800}, f.text);
    // The content height is 30 rows with a gap between neighbours but none after the last, minus
    // the viewport height.
    EXPECT_DOUBLE_EQ(scroll.max, 30 * (layout.row_height + kRowGap) - kRowGap - layout.viewport.height());

    EXPECT_FALSE(f.wheel_lines(1) && scroll.offset != 0) << "already at the top";
    EXPECT_EQ(scroll.offset, 0);
    // Negative line counts scroll down: -2 lines adds 2 steps to the offset. Positive pixels
    // scroll up: +30 takes 30 off.
    f.wheel_lines(-2);
    EXPECT_EQ(scroll.offset, 2 * kWheelLineStep);
    f.wheel_pixels(30);
    EXPECT_EQ(scroll.offset, 2 * kWheelLineStep - 30);
    // Huge deltas in either direction clamp to max and 0 rather than overshooting.
    f.wheel_pixels(-100000);
    EXPECT_EQ(scroll.offset, scroll.max);
    f.wheel_lines(100000);
    EXPECT_EQ(scroll.offset, 0);

    f.app().apply(message::NewConnection{});
    // Once the form replaces the list, the wheel reports that it handled nothing.
    EXPECT_FALSE(f.wheel_lines(-1)) << "the wheel scrolls only the list";
}

TEST(ListScrollTest, KeyboardAndAccessibilitySelectionScrollIntoView) {
    FrameFixture f(many(30));
    // Reaching the last of the 30 rows by keyboard must scroll until the offset equals max.
    for (int i = 0; i < 29; ++i) f.named_key("ArrowDown");
    EXPECT_EQ(f.app().selection(), f.app().profiles()[29].id);
    EXPECT_EQ(f.app().list_scroll().offset, f.app().list_scroll().max) << "the last row's bottom is in view";

    const ConnectionId first = f.app().profiles()[0].id;
    // Selecting through the accessibility node scrolls back, just as keyboard selection does.
    ASSERT_TRUE(f.app().invoke_control("remote.connection:" + first.to_string() + ":select", host::AccessAction::Select,
                                       std::nullopt));
    EXPECT_EQ(f.app().selection(), first);
    EXPECT_EQ(f.app().list_scroll().offset, 0);

    // Scrolls away from the top so the search below can be seen to reset the offset.
    f.wheel_lines(-10);
    // Setting the search text also moves the selection to the first visible profile. A query that
    // matches nothing ("zz") leaves no selection at all.
    ASSERT_TRUE(f.app().invoke_control(std::string(kSearchNodeId), host::AccessAction::SetText, std::string("st 01")));
    EXPECT_EQ(f.app().search_text(), "st 01");
    EXPECT_EQ(f.app().selection(), f.app().profiles()[1].id) << "the first visible profile, Host 01";
    EXPECT_EQ(f.app().list_scroll().offset, 0);
    ASSERT_TRUE(f.app().invoke_control(std::string(kSearchNodeId), host::AccessAction::SetText, std::string("zz")));
    EXPECT_FALSE(f.app().selection().has_value());
}

TEST(ListAccessibilityTest, RowsCarryTheirDescriptionAndControls) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    auto box = make_profile("Box", ConnectionKind::Ssh, "box.example", 22);
    box.presence = Presence::Offline;
    box.last_used = "3d ago";
    auto rdp = make_profile("Desk", ConnectionKind::Rdp, "desk.example", 3389);
    FrameFixture f({box, rdp});
    f.app().apply(message::Select{box.id});
    // Takes a copy of the tree, so the lookups below stay valid while the controls change the app.
    const host::AccessNode tree = *f.app().accessibility_tree();
    const std::string prefix = "remote.connection:" + box.id.to_string();
    const host::AccessNode* row = host::find_access_node(tree, prefix + ":select");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->label, "Box");
    // The description joins name, kind, presence, readiness and last use, in that order, with
    // commas.
    EXPECT_EQ(row->description, "Box, SSH, offline, ready to connect, last used 3d ago");
    EXPECT_TRUE(row->selected);
    // Box is not a favourite, so its star offers to add it.
    EXPECT_EQ(host::find_access_node(tree, prefix + ":favorite")->label, "Add to favourites");
    const host::AccessNode* connect = host::find_access_node(tree, prefix + ":connect");
    ASSERT_NE(connect, nullptr);
    ASSERT_TRUE(connect->bounds.has_value()) << "a pointer finds the drawn button through the tree";
    // The Connect and Edit nodes carry exactly the rectangles of the drawn hit regions.
    EXPECT_EQ(*connect->bounds, f.region_of(message::RequestConnect{box.id}));
    EXPECT_EQ(host::find_access_node(tree, prefix + ":edit")->bounds, f.region_of(message::EditConnection{box.id}));
    EXPECT_EQ(host::find_access_node(tree, "remote.connection:" + rdp.id.to_string() + ":connect"), nullptr)
        << "only ready profiles offer Connect";
    const host::AccessNode* search = host::find_access_node(tree, "remote.field:search");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->description, "Shortcut: slash or Control F");
    EXPECT_EQ(host::find_access_node(tree, "remote.list")->label, "Saved connections");
    EXPECT_EQ(host::find_access_node(tree, "remote.list.heading")->label, "Remote Machines");

    // The favourite node accepts Toggle and flips the stored flag. The edit node rejects Toggle
    // but accepts Press, which opens the edit form for box.
    EXPECT_TRUE(f.app().invoke_control(prefix + ":favorite", host::AccessAction::Toggle, std::nullopt));
    EXPECT_TRUE(f.app().profiles()[0].favorite);
    EXPECT_FALSE(f.app().invoke_control(prefix + ":edit", host::AccessAction::Toggle, std::nullopt));
    EXPECT_TRUE(f.app().invoke_control(prefix + ":edit", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(f.app().view(), ViewState(view::EditForm{box.id}));
    EXPECT_FALSE(f.app().invoke_control(prefix + ":select", host::AccessAction::Press, std::nullopt))
        << "the list's nodes are gone with the list";

    FrameFixture none;
    // With no profiles, the empty-state node's label joins the two drawn texts into one sentence.
    EXPECT_EQ(host::find_access_node(*none.app().accessibility_tree(), "remote.list.empty")->label,
              "No machines yet. Add a connection to reach it over SSH, VNC, or the Orvi relay.");
}

}  // namespace
}  // namespace remote
