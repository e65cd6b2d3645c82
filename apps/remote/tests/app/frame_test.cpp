// The frame through the recording scene: the navigation panel, hit regions, the keyboard table,
// tooltips, accessibility and the confirmation gate.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_fixture.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::FrameFixture;
using testing::kCtrl;
using testing::make_profile;

// One profile per kind, named so they sort Alpha, Beta, Gamma; index 2 is the RDP profile.
std::vector<ConnectionProfile> three_profiles() {
    return {make_profile("Alpha", ConnectionKind::Ssh, "a.example", 22),
            make_profile("Beta", ConnectionKind::Vnc, "b.example", 5900),
            make_profile("Gamma", ConnectionKind::Rdp, "c.example", 3389)};
}

host::Point centre(const host::Rect& r) {
    return r.center();
}

// Draws frames `step` seconds apart until the panel rests; returns how many it took.
int settle(FrameFixture& f, double step = 1.0 / 60) {
    // The 1000-frame cap ends the loop if the panel never rests.
    int frames = 0;
    while (f.app().wants_frames() && frames < 1000) {
        f.advance(step);
        f.draw();
        ++frames;
    }
    return frames;
}

TEST(NavigationTest, TheBreakpointOpensAndClosesThePanelAndForgetsAnExplicitChoice) {
    // The breakpoint lies between 719 and 720, and the first layout places the panel without
    // easing.
    FrameFixture f({}, 719, 800);
    EXPECT_TRUE(f.app().narrow());
    EXPECT_EQ(f.app().nav_position(), 0.0) << "719 starts closed without animating";

    f.layout(720, 800);
    EXPECT_FALSE(f.app().narrow());
    EXPECT_EQ(f.app().nav_open(), NavOpen::Automatic);
    EXPECT_TRUE(f.app().wants_frames());
    // One frame of 50 ms eases by 1 - e^(-0.7); a long pause is capped at 100 ms.
    f.advance(0.05);
    f.draw();
    // 50 ms of easing closes 1 - e^(-0.7), about 0.503 of the gap.
    EXPECT_NEAR(f.app().nav_position(), 1 - std::exp(-0.7), 1e-9);
    f.advance(5.0);
    f.draw();
    // The 5 s pause counts as 100 ms, twice the exponent, so 1 - e^(-0.7)e^(-1.4) is about 0.8775.
    EXPECT_NEAR(f.app().nav_position(), 1 - std::exp(-0.7) * std::exp(-1.4), 1e-9);
    EXPECT_GT(settle(f), 0);
    EXPECT_EQ(f.app().nav_position(), 1.0) << "snaps exactly onto the target";
    EXPECT_FALSE(f.app().wants_frames());

    // An explicit close overrides Automatic.
    f.app().apply(message::ToggleNavigation{});
    EXPECT_EQ(f.app().nav_open(), NavOpen::Closed);
    settle(f);
    EXPECT_EQ(f.app().nav_position(), 0.0);

    // Going narrow and back to 900 wide resets the choice to Automatic, so the panel opens again.
    f.layout(700, 800);
    settle(f);
    f.layout(900, 800);
    EXPECT_EQ(f.app().nav_open(), NavOpen::Automatic) << "crossing the breakpoint forgets the close";
    settle(f);
    EXPECT_EQ(f.app().nav_position(), 1.0);
}

TEST(NavigationTest, ASceneRequestHoldsAtTheFirstLayoutAndSuspendedAnimationsJump) {
    testing::AppFixture fixture;
    // A request made before any layout applies at once. The panel stands fully open even at the
    // narrow width of 600.
    fixture.app->request_navigation(NavRequest::Open);
    fixture.app->layout({0, 0, 600, 800}, 1.0);
    EXPECT_EQ(fixture.app->nav_position(), 1.0);
    EXPECT_EQ(fixture.app->nav_open(), NavOpen::Open);

    // With animations suspended the toggle asks for no frames, and the next draw jumps straight to
    // 0.
    fixture.app->set_animations_suspended(true);
    fixture.app->apply(message::ToggleNavigation{});
    EXPECT_FALSE(fixture.app->wants_frames());
    host::RecordingScene scene;
    host::FixedMetricsTextRenderer text;
    fixture.app->draw(scene, text);
    EXPECT_EQ(fixture.app->nav_position(), 0.0);
}

TEST(NavigationTest, NarrowPanelDimsTheAppAndAPressOutsideItOnlyClosesIt) {
    FrameFixture f(three_profiles(), 600, 800);
    const host::Rect toggle = f.region_of(message::ToggleNavigation{});
    EXPECT_EQ(toggle, host::Rect::from_size(12, 12, 40, 40));
    f.click(centre(toggle));
    settle(f);
    EXPECT_EQ(f.app().nav_position(), 1.0);

    const auto fills = f.scene.all<host::FillRect>();
    const bool dimmed = std::any_of(fills.begin(), fills.end(), [&](const host::RecordedCall* c) {
        const auto& fill = std::get<host::FillRect>(c->call);
        // The dim layer's alpha is lround(255 * kNavDimming); with 0.26, 66.3 rounds to 66.
        return fill.rect == host::Rect{0, 0, 600, 800} && fill.color.a == std::lround(255 * kNavDimming);
    });
    EXPECT_TRUE(dimmed) << "a dark layer of 0.26 opacity covers the application";

    const ConnectionId beta = f.app().profiles()[1].id;
    // Beta's row lies under the open panel's dim layer, so the press closes the panel instead of
    // selecting.
    f.click(centre(f.region_of(message::Select{beta})));
    EXPECT_NE(f.app().selection(), beta) << "the press only closes the panel";
    EXPECT_EQ(f.app().nav_open(), NavOpen::Closed);

    f.click(centre(toggle));
    settle(f);
    f.click(centre(f.region_of(message::NewConnection{})));  // the panel's "+" is recorded last
    EXPECT_TRUE(std::holds_alternative<view::NewForm>(f.app().view()));
    EXPECT_EQ(f.app().nav_open(), NavOpen::Closed) << "NewConnection closes the narrow panel";
}

TEST(HitRegionTest, RowControlsWinOverTheRowAndAMissDropsFocus) {
    FrameFixture f(three_profiles());
    const ConnectionProfile alpha = f.app().profiles()[0];
    const host::Rect row = f.region_of(message::Select{alpha.id});
    const host::Rect star = f.region_of(message::ToggleFavorite{alpha.id});
    // The star lies inside the row's rectangle, yet clicking it must not select the row.
    EXPECT_TRUE(row.contains(star.center()));

    f.click(centre(star));
    EXPECT_TRUE(f.app().profiles()[0].favorite);
    EXPECT_FALSE(f.app().selection().has_value()) << "the star is not the row";

    f.click(centre(f.region_of(message::EditConnection{alpha.id})));
    EXPECT_EQ(f.app().view(), ViewState(view::EditForm{alpha.id}));
    // Back to the list, then a redraw so the regions are current.
    f.app().apply(message::ShowList{});
    f.draw();

    // 300 px left of the row's right edge still falls on the row itself, so the row is selected.
    f.click({row.x1 - 300, row.center().y});
    EXPECT_EQ(f.app().selection(), alpha.id);

    f.click(centre(f.region_of(message::FocusField{TextField::Search})));
    EXPECT_EQ(f.app().focused_field(), TextField::Search);
    // The bottom-right corner hits no region, and the miss clears focus.
    f.click({f.width - 2, f.height - 2});
    EXPECT_FALSE(f.app().focused_field().has_value());
}

TEST(KeyboardTest, ArrowsMoveTheSelectionWithinTheList) {
    FrameFixture f(three_profiles());
    const auto& p = f.app().profiles();
    // Without a selection the first row counts as current, so ArrowDown selects the second.
    f.named_key("ArrowDown");
    EXPECT_EQ(f.app().selection(), p[1].id) << "no selection counts as the first row";
    // ArrowUp stops at the first row and ArrowDown at the last.
    f.named_key("ArrowUp");
    f.named_key("ArrowUp");
    EXPECT_EQ(f.app().selection(), p[0].id);
    f.named_key("ArrowDown");
    f.named_key("ArrowDown");
    f.named_key("ArrowDown");
    EXPECT_EQ(f.app().selection(), p[2].id);
    // A release returns false and leaves the selection alone.
    EXPECT_FALSE(f.named_key("ArrowUp", {}, false)) << "releases are ignored";
    EXPECT_EQ(f.app().selection(), p[2].id);
}

TEST(KeyboardTest, SlashFocusesSearchOnlyWhenNothingIsFocused) {
    FrameFixture f(three_profiles());
    // With nothing focused, "/" is consumed to focus search and is not typed.
    EXPECT_TRUE(f.char_key("/"));
    EXPECT_EQ(f.app().focused_field(), TextField::Search);
    EXPECT_EQ(f.app().search_text(), "");
    f.char_key("/");
    f.char_key("b");
    EXPECT_EQ(f.app().search_text(), "/b") << "a focused field types the slash";
    f.named_key("ArrowDown");
    EXPECT_FALSE(f.app().selection().has_value()) << "arrows stay with the focused field";

    // Escape in search clears both the text and focus.
    f.named_key("Escape");
    EXPECT_EQ(f.app().search_text(), "");
    EXPECT_FALSE(f.app().focused_field().has_value());
    EXPECT_EQ(f.app().text_input(TextField::Search).text(), "");
}

TEST(KeyboardTest, CommandShortcutsAndEscapeFollowTheView) {
    FrameFixture f(three_profiles());
    // Upper-case N with Ctrl opens the form too.
    f.char_key("N", kCtrl);
    EXPECT_TRUE(std::holds_alternative<view::NewForm>(f.app().view()));
    f.char_key("f", host::Modifiers{.meta = true});
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view())) << "Control or Super F returns to the list";
    EXPECT_EQ(f.app().focused_field(), TextField::Search);

    f.char_key("n", kCtrl);
    f.named_key("Escape");
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view())) << "Escape cancels the form";
    f.named_key("Escape");
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view()));

    // An RDP profile opens an unavailable session view, enough to test Escape and Ctrl+W.
    f.app().apply(message::ConnectNow{f.app().profiles()[2].id});  // RDP: an unavailable session view
    ASSERT_TRUE(std::holds_alternative<view::Session>(f.app().view()));
    f.app().apply(message::ToggleFullscreen{});
    f.named_key("Escape");
    EXPECT_FALSE(f.app().session_view().fullscreen);
    EXPECT_TRUE(std::holds_alternative<view::Session>(f.app().view())) << "the first Escape only leaves full screen";
    f.named_key("Escape");
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view()));

    f.app().apply(message::ConnectNow{f.app().profiles()[2].id});
    // Ctrl+W leaves the session and clears the active one.
    f.char_key("w", kCtrl);
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view()));
    EXPECT_FALSE(f.app().active_session().has_value());
}

TEST(KeyboardTest, EscapeClosesTheNarrowPanelFirst) {
    FrameFixture f(three_profiles(), 600, 800);
    f.app().apply(message::FocusField{TextField::Search});
    // The typed "x" must survive, which proves the panel took the Escape.
    f.char_key("x");
    f.app().apply(message::ToggleNavigation{});
    f.named_key("Escape");
    EXPECT_EQ(f.app().nav_open(), NavOpen::Closed);
    EXPECT_EQ(f.app().search_text(), "x") << "the panel took the Escape";
}

TEST(KeyboardTest, EnterRequestsAConnectionAndTheDialogGatesEverything) {
    // The live sessions variable is set for the test, so confirming opens a session.
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(three_profiles());
    // Enter is reported handled even with no selection, and no dialog opens.
    EXPECT_TRUE(f.named_key("Enter")) << "Enter without a selection does nothing";
    EXPECT_FALSE(f.app().confirmation_open());

    const ConnectionId alpha = f.app().profiles()[0].id;
    const ConnectionId beta = f.app().profiles()[1].id;
    f.app().apply(message::Select{alpha});
    f.named_key("Enter");
    ASSERT_TRUE(f.app().confirmation_open());

    const host::Point beta_row = f.region_of(message::Select{beta}).center();
    // While the dialog is open, clicks, shortcuts, accessibility actions and the wheel are all
    // refused.
    f.click(beta_row);
    EXPECT_EQ(f.app().selection(), alpha) << "with a dialog open a row click does nothing";
    f.char_key("n", kCtrl);
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view()));
    EXPECT_FALSE(f.app().invoke_control("remote.nav.list", host::AccessAction::Press, std::nullopt));
    EXPECT_FALSE(f.wheel_lines(-1));

    // Escape cancels the dialog and leaves a notice.
    f.named_key("Escape");
    EXPECT_FALSE(f.app().confirmation_open());
    EXPECT_EQ(f.app().notice(), "Action cancelled. No connection or profile was changed.");
    EXPECT_FALSE(f.app().active_session().has_value());

    // The dialog opens again and is confirmed through accessibility.
    f.named_key("Enter");
    ASSERT_TRUE(f.app().invoke_control("remote.confirmation.confirm", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(f.app().active_session(), alpha);
}

TEST(TooltipTest, HoverTextsShowAfterTheDelay) {
    FrameFixture f(three_profiles(), 600, 800);
    // Hover sets the target at once but asks for a single frame after the delay.
    f.move(centre(f.region_of(message::ToggleNavigation{})));
    ASSERT_TRUE(f.app().tooltip().target().has_value());
    EXPECT_EQ(f.app().tooltip().target()->text, "Open navigation");
    EXPECT_FALSE(f.app().wants_frames()) << "a pending tooltip asks for one frame when it shows, not for every one";
    EXPECT_DOUBLE_EQ(f.app().next_frame_in().value_or(-1), kTooltipDelaySeconds);
    // At 0.4 s the tip is hidden; after 0.6 s in total it shows.
    f.advance(0.4);
    f.draw();
    EXPECT_EQ(f.scene.find_text("Open navigation"), nullptr);
    EXPECT_NEAR(f.app().next_frame_in().value_or(-1), kTooltipDelaySeconds - 0.4, 1e-9);
    f.advance(0.2);
    f.draw();
    EXPECT_NE(f.scene.find_text("Open navigation"), nullptr);

    const ConnectionId alpha = f.app().profiles()[0].id;
    // Favouring Alpha changes its star's tip text.
    f.app().apply(message::ToggleFavorite{alpha});
    f.draw();
    f.move(centre(f.region_of(message::ToggleFavorite{alpha})));
    EXPECT_EQ(f.app().tooltip().target()->text, "Remove from favourites");
    // The edit control has no tooltip.
    f.move(centre(f.region_of(message::EditConnection{alpha})));
    EXPECT_FALSE(f.app().tooltip().target().has_value());
}

TEST(TooltipTest, ShownTipsCloseWithTheirControlAndWithTheView) {
    FrameFixture f(three_profiles(), 600, 800);
    const ConnectionId alpha = f.app().profiles()[0].id;
    // A full second of rest always passes the delay, so the tip must be visible.
    auto show_tip_over = [&](const UiMessage& control) {
        f.move(centre(f.region_of(control)));
        f.advance(1);
        f.draw();
        ASSERT_TRUE(f.app().tooltip().visible(f.now));
    };

    // The row under a resting pointer is filtered away: its star's tip goes with it.
    show_tip_over(message::ToggleFavorite{alpha});
    // Filtering to "gamma" removes Alpha's row, so the tip over its star goes too.
    ASSERT_TRUE(f.app().invoke_control("remote.field:search", host::AccessAction::SetText, std::string("gamma")));
    f.draw();
    EXPECT_FALSE(f.app().tooltip().target().has_value());
    EXPECT_EQ(f.scene.find_text("Add to favourites"), nullptr);

    // The toggle stays where it was in the form, but the tip belonged to the list.
    show_tip_over(message::ToggleNavigation{});
    // Opening the form drops the list's tip even though the toggle stays in place.
    f.char_key("n", kCtrl);
    ASSERT_TRUE(std::holds_alternative<view::NewForm>(f.app().view()));
    f.draw();
    EXPECT_TRUE(f.has_region(message::ToggleNavigation{}));
    EXPECT_EQ(f.scene.find_text("Open navigation"), nullptr);
    EXPECT_FALSE(f.app().tooltip().target().has_value());

    // A tip still over its control survives later frames.
    f.move(centre(f.region_of(message::ToggleNavigation{})));
    f.advance(1);
    f.draw();
    // Two more frames leave a tip over its control in place.
    f.draw();
    EXPECT_NE(f.scene.find_text("Open navigation"), nullptr);
}

TEST(AccessibilityTest, NavigationNodesActAndUnknownActionsAreRefused) {
    FrameFixture f(three_profiles(), 600, 800);
    const host::AccessNode tree = *f.app().accessibility_tree();
    const host::AccessNode* nav = host::find_access_node(tree, "remote.nav");
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(nav->label, "Remote navigation");
    const host::AccessNode* toggle = host::find_access_node(tree, "remote.nav.toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->label, "Open navigation");
    EXPECT_EQ(toggle->description, "Show Connections and Add connection");
    EXPECT_EQ(host::find_access_node(tree, "remote.connection.new")->label, "New connection");

    // Pressing the toggle opens the panel and relabels it "Close navigation".
    EXPECT_TRUE(f.app().invoke_control("remote.nav.toggle", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(f.app().nav_open(), NavOpen::Open);
    EXPECT_EQ(host::find_access_node(*f.app().accessibility_tree(), "remote.nav.toggle")->label, "Close navigation");

    // Unknown ids, unsupported actions and an invalid connection id are all refused.
    EXPECT_FALSE(f.app().invoke_control("remote.nowhere", host::AccessAction::Press, std::nullopt));
    EXPECT_FALSE(f.app().invoke_control("remote.nav.list", host::AccessAction::SetText, std::string("x")));
    EXPECT_FALSE(f.app().invoke_control("remote.connection:not-an-id:select", host::AccessAction::Press, std::nullopt));

    EXPECT_TRUE(f.app().invoke_control("remote.connection.new", host::AccessAction::Press, std::nullopt));
    EXPECT_TRUE(std::holds_alternative<view::NewForm>(f.app().view()));
    // In the form view the same node is labelled "Add connection".
    EXPECT_EQ(host::find_access_node(*f.app().accessibility_tree(), "remote.connection.new")->label, "Add connection");
    EXPECT_TRUE(f.app().invoke_control("remote.nav.list", host::AccessAction::Press, std::nullopt));
    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view()));
}

}  // namespace
}  // namespace remote
