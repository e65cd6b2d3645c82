/*
 * Tests the live session's extra menu: which keys each send entry presses, how view-only mode and
 * server resize support enable or check the entries, how arrow-key focus moves and wraps, and
 * where the menu panel is placed. Entries come from session_menu_entries, which builds the list
 * that step_menu_focus and session_menu_layout then read, so every test starts from that list.
 * Keys are compared as keysym numbers, after each VncKeyInput in a chord is turned into one by
 * keysym_for_key.
 */
#include "app/session_view/session_menu.h"

#include <gtest/gtest.h>

namespace remote {
namespace {

using Item = SessionMenuItem;

// Turns an entry's chord into keysyms in press order. A key with no keysym fails the test, naming
// the key, and is left out, so the vector comparison also fails on its length.
std::vector<std::uint32_t> chord_keysyms(Item item) {
    std::vector<std::uint32_t> keysyms;
    for (const VncKeyInput& key : session_menu_chord(item)) {
        const std::optional<std::uint32_t> keysym = keysym_for_key(key);
        EXPECT_TRUE(keysym) << key.key;
        if (keysym) keysyms.push_back(*keysym);
    }
    return keysyms;
}

// The two switch entries, ViewOnly and ResizeRemote, press no keys, so their chords are expected
// to be empty.
TEST(SessionMenu, EachSendEntryPressesTheKeysTheLocalDesktopWouldTake) {
    const struct {
        Item item;
        std::vector<std::uint32_t> keysyms;
    } cases[] = {
        {Item::SendCtrlAltDel, {0xFFE3, 0xFFE9, 0xFFFF}},
        {Item::SendAltTab, {0xFFE9, 0xFF09}},
        {Item::SendAltF4, {0xFFE9, 0xFFC1}},
        {Item::SendSuper, {0xFFEB}},
        {Item::SendPrintScreen, {0xFF61}},
        {Item::SendF8, {0xFFC5}},
        {Item::ViewOnly, {}},
        {Item::ResizeRemote, {}},
    };
    // The slug names the failing entry, because a row of keysym numbers alone does not show which
    // case failed.
    for (const auto& c : cases) EXPECT_EQ(chord_keysyms(c.item), c.keysyms) << session_menu_slug(c.item);
}

TEST(SessionMenu, ViewOnlyDisablesSendingAndResizingNeedsAServerThatTakesIt) {
    // Collects only the entries marked enabled, in menu order.
    auto enabled = [](const SessionMenuSettings& settings) {
        std::vector<Item> items;
        for (const SessionMenuEntry& e : session_menu_entries(settings))
            if (e.enabled) items.push_back(e.item);
        return items;
    };
    // As these cases use them, the three settings read as view-only, resizing requested, and the
    // server accepting resizing; index 6 is ViewOnly and index 7 is ResizeRemote.
    const std::vector<SessionMenuEntry> all = session_menu_entries({false, true, true});
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all.front().label, "Send Ctrl+Alt+Del");
    EXPECT_TRUE(all[7].checked) << "resizing is on";
    // While watching, every send entry is disabled, and ResizeRemote is disabled too because the
    // third setting is false.
    EXPECT_EQ(enabled({true, false, false}), (std::vector<Item>{Item::ViewOnly}));
    EXPECT_TRUE(session_menu_entries({true, false, false})[6].checked);
    // Without view-only, only ResizeRemote is disabled, because the server does not take resizing,
    // which leaves 7 of 8 entries.
    EXPECT_EQ(enabled({false, true, false}).size(), 7u);
    EXPECT_FALSE(session_menu_entries({false, true, false})[7].checked)
        << "a server that cannot be resized never shows it as resizing";
}

TEST(SessionMenu, FocusStepsOverDisabledEntriesAndWraps) {
    // In view-only mode with resizing supported, only the two switches are enabled. From no focus,
    // a forward step lands on the first enabled entry.
    const std::vector<SessionMenuEntry> watching = session_menu_entries({true, false, true});
    EXPECT_EQ(step_menu_focus(watching, std::nullopt, 1), Item::ViewOnly);
    EXPECT_EQ(step_menu_focus(watching, Item::ViewOnly, 1), Item::ResizeRemote);
    EXPECT_EQ(step_menu_focus(watching, Item::ResizeRemote, 1), Item::ViewOnly) << "wraps past the disabled keys";
    const std::vector<SessionMenuEntry> all = session_menu_entries({false, false, true});
    // With no focus, a backward step starts from the end. From the first entry, a backward step
    // wraps to the last one.
    EXPECT_EQ(step_menu_focus(all, std::nullopt, -1), Item::ResizeRemote);
    EXPECT_EQ(step_menu_focus(all, Item::SendCtrlAltDel, -1), Item::ResizeRemote);
    EXPECT_EQ(step_menu_focus(all, Item::SendAltTab, 1), Item::SendAltF4);
    // An empty menu has nothing to focus, so the result stays empty.
    EXPECT_EQ(step_menu_focus({}, std::nullopt, 1), std::nullopt);
}

TEST(SessionMenu, HangsBelowItsButtonOrFromTheTopRightAndStaysInTheSurface) {
    const std::vector<SessionMenuEntry> entries = session_menu_entries({});
    const host::Rect surface{0, 48, 1280, 800};
    // The menu's right edge lines up with the button's right edge, at 1010. Its top is clamped to
    // the surface top, 48, rather than the button bottom, 40.
    const SessionMenuLayout below = session_menu_layout(surface, host::Rect{900, 8, 1010, 40}, entries);
    EXPECT_EQ(below.menu.x1, 1010);
    EXPECT_EQ(below.menu.y0, 48) << "just under the header, which ends where the surface starts";
    ASSERT_EQ(below.items.size(), entries.size());
    for (std::size_t i = 1; i < below.items.size(); ++i) EXPECT_GE(below.items[i].y0, below.items[i - 1].y1);
    EXPECT_GT(below.items[6].y0, below.items[5].y1) << "a gap before the switches";
    EXPECT_LE(below.items.back().y1, below.menu.y1);

    const SessionMenuLayout fullscreen = session_menu_layout({0, 0, 1280, 800}, std::nullopt, entries);
    // With no button, as in fullscreen, the menu hangs from the surface's top-right corner with a
    // 12-pixel margin: 1280 - 12 = 1268, and 0 + 12 = 12.
    EXPECT_EQ(fullscreen.menu.x1, 1268);
    EXPECT_EQ(fullscreen.menu.y0, 12);

    // A short, narrow surface: the menu's top and left stay in it.
    const SessionMenuLayout cramped = session_menu_layout({0, 48, 200, 200}, host::Rect{80, 8, 190, 40}, entries);
    // Right-aligning with the button's 190 would push the left edge below 0, so it is clamped to
    // the surface's left edge. The top stays at the surface top, 48.
    EXPECT_EQ(cramped.menu.x0, 0);
    EXPECT_EQ(cramped.menu.y0, 48);
}

}  // namespace
}  // namespace remote
