// Everything reachable from the keyboard: Tab order, the ring, Enter and Space on the focused
// control, arrows in the selectors, and Enter on what the search shows.
#include <gtest/gtest.h>

#include <set>

#include "frame_fixture.h"
#include "host/ui/widgets/tokens.h"
#include "tools/testsupport/isolated_env.h"

namespace remote::testing {
namespace {

// Alpha (Ssh) comes first and Beta (Vnc) second; the tests take ids from profiles() in this order.
std::vector<ConnectionProfile> two_profiles() {
    return {make_profile("Alpha", ConnectionKind::Ssh, "a.example", 22),
            make_profile("Beta", ConnectionKind::Vnc, "b.example", 5900)};
}

// When nothing has the keyboard a failure is recorded and ShowList returned, so the caller's
// comparison still runs.
UiMessage focused(FrameFixture& f) {
    EXPECT_TRUE(f.app().keyboard_focus().has_value());
    return f.app().keyboard_focus() ? f.app().keyboard_focus()->message : UiMessage{message::ShowList{}};
}

// Tab until the focus is on `target`; false when it never gets there.
bool tab_to(FrameFixture& f, const UiMessage& target) {
    // Sixty presses go round the 13-stop list cycle several times, so a target missing from the
    // cycle returns false instead of looping forever.
    for (int i = 0; i < 60; ++i) {
        f.named_key("Tab");
        if (f.app().keyboard_focus() && f.app().keyboard_focus()->message == target) return true;
    }
    return false;
}

// An accent stroke hugging `control`, as the focus ring draws it.
bool ring_around(const host::RecordingScene& scene, const host::Rect& control) {
    // Only the dark theme's accent counts as a ring colour.
    const host::Color accent = host::ColorTokens::dark().accent;
    for (const host::RecordedCall* c : scene.all<host::StrokeRoundedRect>()) {
        const auto& stroke = std::get<host::StrokeRoundedRect>(c->call);
        // Just outside the control: a selected row's accent border around it is no ring.
        const bool hugs = stroke.rect.x0 < control.x0 && stroke.rect.x0 > control.x0 - 8 &&
                          stroke.rect.y0 < control.y0 && stroke.rect.y0 > control.y0 - 8 &&
                          stroke.rect.x1 > control.x1 && stroke.rect.x1 < control.x1 + 8 &&
                          stroke.rect.y1 > control.y1 && stroke.rect.y1 < control.y1 + 8;
        if (stroke.color == accent && hugs) return true;
    }
    return false;
}

TEST(KeyboardFocusTest, TabVisitsTheListInReadingOrderAndShiftTabGoesBack) {
    // Live sessions are switched on for the whole test.
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(two_profiles());
    const ConnectionId alpha = f.app().profiles()[0].id;
    const ConnectionId beta = f.app().profiles()[1].id;
    // Thirteen stops: four top controls, the search field and a second NewConnection between them,
    // then four per row (select, star, connect, edit), Alpha before Beta.
    const std::vector<UiMessage> order = {message::ShowList{},
                                          message::NewConnection{},
                                          message::FocusField{TextField::Search},
                                          message::ImportSshConfig{},
                                          message::NewConnection{},
                                          message::Select{alpha},
                                          message::ToggleFavorite{alpha},
                                          message::RequestConnect{alpha},
                                          message::EditConnection{alpha},
                                          message::Select{beta},
                                          message::ToggleFavorite{beta},
                                          message::RequestConnect{beta},
                                          message::EditConnection{beta}};
    for (const UiMessage& expected : order) {
        f.named_key("Tab");
        // The failure names the stop by its index in the UiMessage variant.
        ASSERT_EQ(focused(f), expected) << "stop " << expected.index();
    }
    // One more Tab after the last stop comes back to the first; Shift+Tab then crosses the wrap
    // back to Beta's edit stop.
    f.named_key("Tab");
    EXPECT_EQ(focused(f), UiMessage{message::ShowList{}}) << "Tab wraps";
    f.named_key("Tab", kShift);
    EXPECT_EQ(focused(f), UiMessage{message::EditConnection{beta}}) << "Shift+Tab goes back over the wrap";

    // On the way the search field took typing, and the rows took the selection.
    EXPECT_EQ(f.app().selection(), beta);
    ASSERT_TRUE(tab_to(f, message::FocusField{TextField::Search}));
    EXPECT_EQ(f.app().focused_field(), TextField::Search);
    f.char_key("b");
    EXPECT_EQ(f.app().search_text(), "b");
    f.named_key("Tab");
    // Tabbing out of the search field clears the text focus as well.
    EXPECT_FALSE(f.app().focused_field().has_value()) << "leaving the field drops its focus";
}

TEST(KeyboardFocusTest, TheRingFollowsTheKeyboardAndAClickTakesItAway) {
    FrameFixture f(two_profiles());
    // Holds when nothing is stroked at all or no stroke hugs the import button.
    EXPECT_TRUE(f.scene.all<host::StrokeRoundedRect>().empty() ||
                !ring_around(f.scene, f.region_of(message::ImportSshConfig{})));
    ASSERT_TRUE(tab_to(f, message::ImportSshConfig{}));
    EXPECT_TRUE(ring_around(f.scene, f.region_of(message::ImportSshConfig{})));
    f.named_key("Tab");
    // The ring moves with the focus and leaves the control just passed.
    EXPECT_FALSE(ring_around(f.scene, f.region_of(message::ImportSshConfig{})));

    // A click at (5, 790), near the bottom-left corner, clears the keyboard focus.
    f.click({5, 790});
    EXPECT_FALSE(f.app().keyboard_focus().has_value());
    // No stroke of width 2 may remain anywhere in the frame after the click.
    for (const host::RecordedCall* c : f.scene.all<host::StrokeRoundedRect>())
        EXPECT_NE(std::get<host::StrokeRoundedRect>(c->call).width, 2) << "a ring stayed after the click";
}

// Pre-order walk over the whole tree; every focused node's label is collected, so more than one
// focused node shows up as several labels.
void collect_focused(const host::AccessNode& node, std::vector<std::string>& labels) {
    if (node.focused) labels.push_back(node.label);
    for (const host::AccessNode& child : node.children) collect_focused(child, labels);
}

std::vector<std::string> focused_nodes(FrameFixture& f) {
    std::vector<std::string> labels;
    collect_focused(*f.app().accessibility_tree(), labels);
    return labels;
}

TEST(KeyboardFocusTest, AScreenReaderIsToldWhichControlHasTheKeyboard) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(two_profiles());
    const ConnectionId alpha = f.app().profiles()[0].id;
    const ConnectionId beta = f.app().profiles()[1].id;
    // Before any Tab the tree reports no focused control.
    EXPECT_TRUE(focused_nodes(f).empty());
    const std::pair<UiMessage, std::string> stops[] = {
        {message::ShowList{}, "Connections"},
        {message::Select{alpha}, "Alpha"},
        {message::ToggleFavorite{alpha}, "Add to favourites"},
        {message::RequestConnect{alpha}, "Connect"},
        {message::EditConnection{beta}, "Edit connection"},
        {message::ShowList{}, "Connections"},  // back round, off a kept row
    };
    for (const auto& [stop, label] : stops) {
        ASSERT_TRUE(tab_to(f, stop)) << label;
        // A frame is drawn before the tree is read, so the tree comes from a frame that shows the
        // new focus.
        f.draw();
        // Exactly one node is focused, and its label is the one expected for that stop.
        EXPECT_EQ(focused_nodes(f), std::vector<std::string>{label}) << "stop " << stop.index();
    }
    f.click({5, 790});
    EXPECT_TRUE(focused_nodes(f).empty()) << "the ring went with the click";
}

TEST(KeyboardFocusTest, EnterAndSpaceActOnTheFocusedControl) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(two_profiles());
    const ConnectionId alpha = f.app().profiles()[0].id;
    const ConnectionId beta = f.app().profiles()[1].id;

    ASSERT_TRUE(tab_to(f, message::ToggleFavorite{beta}));
    f.char_key(" ");
    // Beta's star is the second profile's favourite flag.
    EXPECT_TRUE(f.app().profiles()[1].favorite) << "Space presses the star";

    ASSERT_TRUE(tab_to(f, message::EditConnection{beta}));
    f.named_key("Enter");
    // Enter on Beta's edit stop opens the form for Beta.
    EXPECT_EQ(f.app().view(), ViewState{view::EditForm{beta}});

    // In the form Enter still saves from a field; on Cancel it cancels.
    ASSERT_TRUE(tab_to(f, message::CancelForm{}));
    f.named_key("Enter");
    // Enter on Cancel leaves the form without saving and returns to the list.
    EXPECT_EQ(f.app().view(), ViewState{view::List{}});

    // A dialog keeps the keyboard among its answers, and Enter on Cancel does not confirm.
    // Enter on Connect asks; the control under the dialog loses the keyboard, so the next Enter
    // confirms.
    ASSERT_TRUE(tab_to(f, message::RequestConnect{alpha}));
    f.named_key("Enter");
    ASSERT_TRUE(f.app().confirmation_open());
    // Opening the dialog takes the ring off the Connect button.
    EXPECT_FALSE(ring_around(f.scene, f.region_of(message::RequestConnect{alpha})));
    f.named_key("Enter");
    // The second Enter confirms and starts Alpha's session.
    EXPECT_EQ(f.app().active_session(), alpha);
    f.app().apply(message::EndSession{});
    f.draw();
    // The dialog is reopened straight by message, and a frame drawn so its answers become focus
    // stops.
    f.app().apply(message::RequestConnect{alpha});
    f.draw();
    // From no focus the first Tab lands on Cancel and the second on Confirm.
    f.named_key("Tab");
    EXPECT_EQ(focused(f), UiMessage{message::CancelPending{}});
    f.named_key("Tab");
    EXPECT_EQ(focused(f), UiMessage{message::ConfirmPending{}});
    // The third Tab wraps back to Cancel inside the dialog, so this Enter must close it without
    // connecting.
    f.named_key("Tab");
    f.named_key("Enter");
    EXPECT_FALSE(f.app().confirmation_open());
    EXPECT_FALSE(f.app().active_session().has_value()) << "Enter on Cancel connected";
}

TEST(KeyboardFocusTest, ASelectorIsOneStopAndArrowsMoveWithinIt) {
    FrameFixture f;
    f.app().apply(message::NewConnection{});
    f.draw();
    // Every SetKind stop is collected over 40 presses; one segment per stop would leave several
    // kinds in the set.
    std::set<std::size_t> kinds_visited;
    for (int i = 0; i < 40; ++i) {
        f.named_key("Tab");
        const UiMessage at = focused(f);
        if (const auto* kind = std::get_if<message::SetKind>(&at))
            kinds_visited.insert(static_cast<std::size_t>(kind->kind));
    }
    EXPECT_EQ(kinds_visited.size(), 1u) << "Tab stops on the chosen protocol only";

    ASSERT_TRUE(tab_to(f, message::SetKind{ConnectionKind::Ssh}));
    // Arrows change the chosen kind and move the keyboard onto the new segment.
    f.named_key("ArrowRight");
    EXPECT_EQ(f.app().form().fields.kind, ConnectionKind::Vnc);
    EXPECT_EQ(focused(f), UiMessage{message::SetKind{ConnectionKind::Vnc}});
    f.named_key("ArrowRight");
    // Two presses from Vnc reach Orvi; the last one stays there, with no wrap to the first
    // segment.
    f.named_key("ArrowRight");
    EXPECT_EQ(f.app().form().fields.kind, ConnectionKind::Orvi) << "the last segment holds";
    f.named_key("ArrowLeft");
    EXPECT_EQ(f.app().form().fields.kind, ConnectionKind::Vnc);
    f.named_key("ArrowLeft");
    // Back to Ssh, so the form is left as it began before the auth selector is tried.
    ASSERT_EQ(f.app().form().fields.kind, ConnectionKind::Ssh);

    // Tab stops on whichever auth method is chosen, so the target is built from the current
    // choice.
    ASSERT_TRUE(tab_to(f, message::SetAuth{f.app().form().fields.auth}));
    const AuthMethod before = f.app().form().fields.auth;
    f.named_key("ArrowRight");
    // The auth selector moves under the arrows in the same way as the kind selector.
    EXPECT_NE(f.app().form().fields.auth, before);
    EXPECT_EQ(focused(f), UiMessage{message::SetAuth{f.app().form().fields.auth}});
}

TEST(KeyboardFocusTest, EnterConnectsToTheSelectionOnlyWhileTheSearchShowsIt) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    FrameFixture f(two_profiles());
    const ConnectionId alpha = f.app().profiles()[0].id;
    const ConnectionId beta = f.app().profiles()[1].id;
    // The id the open confirmation asks about, or nothing when no dialog is open.
    const auto asked_for = [&] {
        const auto& pending = f.app().pending_confirmation();
        return pending ? std::optional<ConnectionId>(confirmation_id(*pending)) : std::nullopt;
    };

    f.app().select(beta);
    f.app().apply(message::FocusField{TextField::Search});
    f.char_key("b");
    f.named_key("Enter");
    // "b" still shows Beta, so Enter asks to connect the selection; Escape then dismisses the
    // dialog.
    EXPECT_EQ(asked_for(), beta) << "the selection is shown";
    f.named_key("Escape");

    f.app().apply(message::FocusField{TextField::Search});
    // Backspace removes the "b"; typing "al" then leaves only Alpha visible, hiding the selected
    // Beta.
    f.named_key("Backspace");
    f.char_key("a");
    f.char_key("l");
    ASSERT_EQ(f.visible_names(), std::vector<std::string>{"Alpha"});
    f.named_key("Enter");
    // With the selection hidden, Enter asks to connect the visible Alpha instead, and Alpha
    // becomes the selection.
    EXPECT_EQ(asked_for(), alpha) << "the hidden selection was connected";
    EXPECT_EQ(f.app().selection(), alpha);
}

}  // namespace
}  // namespace remote::testing
