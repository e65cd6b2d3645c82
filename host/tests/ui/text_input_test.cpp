/*
 * Unit tests of the text field widget: a table of editing keystrokes, the keys it leaves to its
 * caller, clipboard copy, cut and paste with paste filtering, the byte limit, caret placement and
 * drag selection by pointer, drawing of the placeholder, caret and selection, and masked mode.
 * Small helpers build key events: named keys, typed characters that carry text, and control chords
 * without text. Carets and selections are byte offsets into UTF-8 text, so a multi-byte code point
 * moves them by more than one.
 */
#include "host/ui/widgets/text_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/ui/recording_scene.h"

namespace host {
namespace {

// The name goes in key; modifiers default to none.
KeyEvent named(std::string name, Modifiers m = {}) {
    KeyEvent k;
    k.kind = KeyKind::Named;
    k.key = std::move(name);
    k.modifiers = m;
    return k;
}
// key and text both hold the character; text is what an editor inserts.
KeyEvent typed(std::string c) {
    KeyEvent k;
    k.key = c;
    k.text = std::move(c);
    return k;
}
KeyEvent ctrl(std::string c) {  // Control swallows the text
    KeyEvent k;
    k.key = std::move(c);
    k.modifiers.ctrl = true;
    return k;
}
// Defaults to a press of the primary button with no modifiers.
PointerButtonEvent click(double x, double y, bool pressed = true, Modifiers m = {}) {
    return {{x, y}, MouseButton::Primary, pressed, m};
}
PointerMoveEvent move_to(double x, double y) {
    return {{x, y}, {}};
}
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kCtrlShift{.ctrl = true, .shift = true};

// Text is set before focus and caret, so the caret offset refers to the new text.
TextInput focused_with(std::string_view text, std::size_t caret) {
    TextInput input;
    input.set_text(text);
    input.set_focused(true);
    input.set_caret(caret);
    return input;
}

TEST(TextInput, EditingKeystrokes) {
    const struct Case {
        const char* name;
        std::string text;
        std::size_t caret;
        std::vector<KeyEvent> keys;
        std::string want_text;
        std::size_t want_caret;
        // The anchor is the end of the selection that stays put while shifted keys move the caret;
        // equal caret and anchor means no selection. For "control shift left selects a word", the
        // caret jumps from 11 to 6 while the anchor stays at 11. For the code-point case, the text
        // is 1 + 2 + 3 = 6 bytes, and one Backspace removes the last 3.
        std::size_t want_anchor;
    } cases[] = {
        {"typing", "", 0, {typed("a"), typed("b"), typed("c")}, "abc", 3, 3},
        {"backspace", "abc", 1, {named("Backspace")}, "bc", 0, 0},
        {"backspace at start", "abc", 0, {named("Backspace")}, "abc", 0, 0},
        {"delete", "abc", 1, {named("Delete")}, "ac", 1, 1},
        {"delete at end", "abc", 3, {named("Delete")}, "abc", 3, 3},
        {"arrows then type", "abc", 3, {named("ArrowLeft"), named("ArrowLeft"), typed("X")}, "aXbc", 2, 2},
        {"arrows stop at the ends", "ab", 0, {named("ArrowLeft"), named("End"), named("ArrowRight")}, "ab", 2, 2},
        {"shift selects, typing replaces",
         "abc",
         0,
         {named("End"), named("ArrowLeft", kShift), named("ArrowLeft", kShift), typed("Z")},
         "aZ",
         2,
         2},
        {"shift+home selects to start", "abcd", 2, {named("Home", kShift)}, "abcd", 0, 2},
        {"shift+end selects to end", "abcd", 1, {named("End", kShift)}, "abcd", 4, 1},
        {"arrow collapses a selection", "abcd", 0, {named("End", kShift), named("ArrowLeft")}, "abcd", 0, 0},
        {"right arrow collapses to the end",
         "abcd",
         1,
         {named("ArrowRight", kShift), named("ArrowRight", kShift), named("ArrowRight")},
         "abcd",
         3,
         3},
        {"select all and delete", "abc", 1, {ctrl("a"), named("Backspace")}, "", 0, 0},
        {"control backspace deletes a word", "hello world", 11, {named("Backspace", kCtrl)}, "hello ", 6, 6},
        {"control arrows move by words",
         "hello big world",
         0,
         {named("ArrowRight", kCtrl), named("ArrowRight", kCtrl)},
         "hello big world",
         9,
         9},
        {"control shift left selects a word",
         "hello world",
         11,
         {named("ArrowLeft", kCtrlShift)},
         "hello world",
         6,
         11},
        {"backspace removes a whole code point", "a\xC3\xA9\xE2\x82\xAC", 6, {named("Backspace")}, "a\xC3\xA9", 3, 3},
        {"left steps over a code point", "a\xC3\xA9", 3, {named("ArrowLeft"), typed("x")}, "ax\xC3\xA9", 2, 2},
        {"typed multi-byte text", "", 0, {typed("\xC3\xBC"), typed("/")}, "\xC3\xBC/", 3, 3},
    };
    MemoryClipboard clipboard;
    for (const Case& c : cases) {
        // Each case gets a fresh field, so no state carries between cases.
        TextInput input = focused_with(c.text, c.caret);
        for (const KeyEvent& k : c.keys) input.handle_key(k, clipboard);
        EXPECT_EQ(input.text(), c.want_text) << c.name;
        EXPECT_EQ(input.caret(), c.want_caret) << c.name;
        // selection() is compared as an ordered pair, whichever way it was made.
        EXPECT_EQ(input.selection().first, std::min(c.want_caret, c.want_anchor)) << c.name;
        EXPECT_EQ(input.selection().second, std::max(c.want_caret, c.want_anchor)) << c.name;
    }
}

// A false return tells the caller that the key was not consumed and can be used elsewhere.
TEST(TextInput, LeavesNavigationKeysAndUnfocusedInputToTheCaller) {
    MemoryClipboard clipboard;
    TextInput input = focused_with("abc", 1);
    for (const char* key : {"Enter", "Tab", "Escape", "ArrowUp", "ArrowDown", "F5"})
        EXPECT_FALSE(input.handle_key(named(key), clipboard)) << key;
    EXPECT_FALSE(input.handle_key(ctrl("n"), clipboard));  // application shortcuts pass through
    KeyEvent release = typed("x");
    // Key releases are not consumed, even for keys that carry text.
    release.pressed = false;
    EXPECT_FALSE(input.handle_key(release, clipboard));

    // An unfocused field neither consumes typing nor changes its text.
    input.set_focused(false);
    EXPECT_FALSE(input.handle_key(typed("x"), clipboard));
    EXPECT_EQ(input.text(), "abc");
}

TEST(TextInput, CopyCutAndPasteThroughTheClipboard) {
    MemoryClipboard clipboard;
    TextInput input = focused_with("hello world", 11);
    // From caret 11, Ctrl+Shift+Left selects bytes 6 to 11.
    input.handle_key(named("ArrowLeft", kCtrlShift), clipboard);
    EXPECT_EQ(input.selected_text(), "world");
    // Copy is consumed and leaves the text untouched.
    EXPECT_TRUE(input.handle_key(ctrl("c"), clipboard));
    EXPECT_EQ(clipboard.text(), "world");
    EXPECT_EQ(input.text(), "hello world");

    // Cut removes the selection, and the clipboard keeps the cut text.
    input.handle_key(ctrl("x"), clipboard);
    EXPECT_EQ(input.text(), "hello ");
    EXPECT_EQ(clipboard.text(), "world");

    input.handle_key(named("Home"), clipboard);
    // Pasting five bytes at offset 0 leaves the caret right after them, at 5.
    input.handle_key(ctrl("v"), clipboard);
    EXPECT_EQ(input.text(), "worldhello ");
    EXPECT_EQ(input.caret(), 5u);

    // A pasted line break or tab becomes a space; other control characters are dropped.
    clipboard.set_text(
        "a\r\nb\tc\x01"
        "d");
    // Shift+Insert pastes as well. "\r\n" becomes a single space, the tab becomes a space and \x01
    // is dropped, all inserted at caret 5 after "world".
    input.handle_key(named("Insert", kShift), clipboard);
    EXPECT_EQ(input.text(), "worlda b cdhello ");

    // Copying with nothing selected keeps the clipboard.
    input.handle_key(ctrl("c"), clipboard);
    EXPECT_EQ(clipboard.text(),
              "a\r\nb\tc\x01"
              "d");

    // Pasting replaces the selection.
    clipboard.set_text("X");
    // Select all, then paste, replaces the whole text with the clipboard.
    input.handle_key(ctrl("a"), clipboard);
    input.handle_key(ctrl("v"), clipboard);
    EXPECT_EQ(input.text(), "X");
}

TEST(TextInput, TextIsBoundedAtACodePointBoundary) {
    TextInput input;
    std::string long_text;
    for (int i = 0; i < 3000; ++i) long_text += "\xC3\xA9";  // 6000 bytes
    input.set_text("a" + long_text);
    // The input is 1 + 6000 bytes; set_text cuts it back to the last whole two-byte code point
    // that fits, so the odd byte count is one short of the limit.
    EXPECT_EQ(input.text().size(), kMaxTextInputBytes - 1);  // the last é would not fit whole
    MemoryClipboard clipboard;
    input.set_focused(true);
    input.insert("zz");  // room for one byte: one z
    EXPECT_EQ(input.text().size(), kMaxTextInputBytes);
    EXPECT_EQ(input.text().back(), 'z');
    input.set_caret(0);
    input.insert("\xC3\xA9");  // full: nothing goes in
    // The first two bytes are still "a" and the lead byte of the original two-byte code point, so
    // nothing was inserted at offset 0.
    EXPECT_EQ(input.text().substr(0, 2), "a\xC3");
}

TEST(TextInput, PointerPlacesTheCaretAndDragSelects) {
    const ColorTokens tokens = ColorTokens::dark();
    FixedMetricsTextRenderer text;  // 7.7 per character at size 14
    MemoryClipboard clipboard;
    TextInput input("hostname or IP");
    input.set_text("abcdef");
    RecordingScene scene;
    // Drawing first gives the field the character positions that pointer hit-testing uses; the
    // field spans x 100 to 300.
    input.draw(scene, text, {100, 0, 300, 40}, tokens);
    const double origin = 110;  // field left edge plus its padding

    // x 50 lies outside the field, so the click is not consumed and focus stays off.
    EXPECT_FALSE(input.handle_event(click(50, 20), clipboard));
    EXPECT_FALSE(input.focused());

    // 110 + 15.4 + 3 = 128.4 is 3 px past the boundary after two characters (125.4), so the caret
    // lands on 2.
    EXPECT_TRUE(input.handle_event(click(origin + 7.7 * 2 + 3, 20), clipboard));
    EXPECT_TRUE(input.focused());
    EXPECT_EQ(input.caret(), 2u);
    EXPECT_FALSE(input.has_selection());

    // Moving while the button is held drags. "abcdef" ends at 110 + 46.2 = 156.2, so x 290 puts
    // the caret at 6 and selects bytes 2 to 6.
    EXPECT_TRUE(input.handle_event(move_to(290, 20), clipboard));
    EXPECT_TRUE(input.handle_event(click(290, 20, false), clipboard));
    EXPECT_EQ(input.selected_text(), "cdef");
    EXPECT_FALSE(input.handle_event(move_to(110, 20), clipboard));  // drag over

    // x = 114.7 is 3 px before the boundary after one character (117.7) and nearer to it than to
    // 110, so the caret goes to 1 while the anchor stays at 2.
    input.handle_event(click(origin + 7.7 * 1 - 3, 20, true, kShift), clipboard);
    EXPECT_EQ(input.selected_text(), "b");  // from the anchor at 2 to 1

    // x 105 lies before the first character, so the caret goes to 0.
    input.handle_event(click(origin - 5, 20), clipboard);  // in the padding, left of the text
    EXPECT_EQ(input.caret(), 0u);

    // Committed text is inserted at caret 0 and consumed.
    EXPECT_TRUE(input.handle_event(TextCommitEvent{"\xC3\xBC"}, clipboard));
    // The text changed since it was drawn: a click cannot know where characters are and puts
    // the caret at the end.
    input.handle_event(click(origin + 3, 20), clipboard);
    EXPECT_EQ(input.caret(), input.text().size());
    EXPECT_EQ(input.text(),
              "\xC3\xBC"
              "abcdef");
}

TEST(TextInput, DrawsPlaceholderSelectionAndAVisibleCaret) {
    const ColorTokens tokens = ColorTokens::dark();
    FixedMetricsTextRenderer text;
    TextInput input("Search machines\xE2\x80\xA6");
    RecordingScene empty;
    input.draw(empty, text, {0, 0, 200, 40}, tokens);
    // An empty field draws its placeholder in the muted text colour.
    ASSERT_NE(empty.find_text("Search machines\xE2\x80\xA6"), nullptr);
    EXPECT_EQ(std::get<DrawText>(empty.find_text("Search machines\xE2\x80\xA6")->call).run.color, tokens.text_muted);
    EXPECT_TRUE(empty.all<FillRect>().empty());  // no caret while unfocused

    // A text much wider than the field scrolls so the caret at its end stays inside the clip.
    input.set_text(std::string(100, 'w'));
    input.set_focused(true);
    RecordingScene scene;
    input.draw(scene, text, {0, 0, 200, 40}, tokens);
    // The caret is taken to be the last filled rectangle of the frame.
    const RecordedCall* caret = scene.all<FillRect>().back();
    const Rect caret_rect = std::get<FillRect>(caret->call).rect;
    ASSERT_TRUE(caret->clip.has_value());
    EXPECT_GE(caret_rect.x0, caret->clip->x0);
    EXPECT_LE(caret_rect.x1, caret->clip->x1 + 1e-9);
    // Every layer the draw opened is closed again.
    EXPECT_EQ(scene.open_layers(), 0);

    MemoryClipboard clipboard;
    // Shift+Home from the caret at the end selects the whole text, so a fill in the selection
    // colour is expected.
    input.handle_key(named("Home", kShift), clipboard);
    RecordingScene selected;
    input.draw(selected, text, {0, 0, 200, 40}, tokens);
    bool has_selection_fill = false;
    for (const auto* call : selected.all<FillRect>())
        has_selection_fill |= std::get<FillRect>(call->call).color == tokens.selection;
    EXPECT_TRUE(has_selection_fill);
}

TEST(TextInput, AMaskedFieldShowsDotsAndGivesNothingAway) {
    const ColorTokens tokens = ColorTokens::dark();
    FixedMetricsTextRenderer text;
    MemoryClipboard clipboard;
    // The clipboard starts with a known value so the test can see that nothing replaced it.
    clipboard.set_text("before");
    TextInput input("Password");
    input.set_masked(true);
    input.set_focused(true);
    // Four code points, five bytes.
    for (const char* c : {"p", "\xC3\xA9", " ", "w"}) input.handle_key(typed(c), clipboard);
    EXPECT_EQ(input.text(), "p\xC3\xA9 w");
    RecordingScene scene;
    input.draw(scene, text, {0, 0, 200, 40}, tokens, tokens.surface);
    // Four copies of the same three-byte sequence: one per code point, not one per byte.
    EXPECT_NE(scene.find_text("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"), nullptr) << "one dot a character";
    for (const RecordedCall& call : scene.calls()) {
        if (const auto* run = std::get_if<DrawText>(&call.call)) {
            // The real characters never reach a drawn run.
            EXPECT_EQ(run->run.text.find('p'), std::string::npos) << run->run.text;
        }
    }

    // Copying and cutting give the clipboard nothing; a word jump goes to the end.
    input.select_all();
    input.handle_key(ctrl("c"), clipboard);
    input.handle_key(ctrl("x"), clipboard);
    input.handle_key(named("Insert", kCtrl), clipboard);
    // Copy, cut and Ctrl+Insert on a selected masked text all leave the earlier clipboard text in
    // place.
    EXPECT_EQ(clipboard.text(), "before");
    input.handle_key(named("Home"), clipboard);
    input.handle_key(named("ArrowRight", kCtrl), clipboard);
    // Although the text contains a space, a word jump from the start goes straight to the end.
    EXPECT_EQ(input.caret(), input.text().size());
    // wipe empties the text and puts the caret back at 0.
    input.wipe();
    EXPECT_EQ(input.text(), "");
    EXPECT_EQ(input.caret(), 0u);
}

}  // namespace
}  // namespace host
