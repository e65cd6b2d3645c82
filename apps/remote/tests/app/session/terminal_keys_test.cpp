/*
 * Table-driven check of decide_terminal_key, the pure function that turns one key event plus a
 * TerminalKeyContext into a single decision: Send bytes, an application Shortcut, Copy, Paste,
 * ScrollPages, FontStep, FullscreenEscape or NotTaken. The helpers build the events and contexts
 * with only the fields a row cares about, and each Case row pairs them with the decision expected.
 * The rows show the order the decision follows: release events, an open confirmation and a session
 * that is not connected are not taken at all, while application shortcuts and the fullscreen
 * Escape are looked for before the key is encoded for the remote side.
 */
#include "app/session/terminal_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace remote {
namespace {

using Kind = SessionStatus::Kind;
using namespace terminal_key;

// Builds a pressed key event whose kind is left at its default; Control rows pass empty text, so
// their result cannot come from the text and must come from the key and modifiers.
host::KeyEvent character(std::string key, std::string text, host::Modifiers modifiers = {}) {
    host::KeyEvent event;
    event.key = std::move(key);
    event.text = std::move(text);
    event.modifiers = modifiers;
    return event;
}
// Builds a pressed Named event, such as Enter, Insert or F13, with no text.
host::KeyEvent named(std::string key, host::Modifiers modifiers = {}) {
    host::KeyEvent event;
    event.kind = host::KeyKind::Named;
    event.key = std::move(key);
    event.modifiers = modifiers;
    return event;
}
// Takes the event by value and clears pressed, so any row's event can be turned into its release.
host::KeyEvent released(host::KeyEvent event) {
    event.pressed = false;
    return event;
}
// Alt is not a parameter here, so kAlt below sets it on its own.
host::Modifiers modifiers(bool ctrl, bool shift, bool meta) {
    host::Modifiers m;
    m.ctrl = ctrl;
    m.shift = shift;
    m.meta = meta;
    return m;
}
// A status of std::nullopt stands for a context with no SSH session at all, which the last rows
// expect to be NotTaken.
TerminalKeyContext context(std::optional<Kind> status, bool fullscreen = false, bool confirmation_open = false) {
    TerminalKeyContext c;
    c.ssh_status = status;
    c.fullscreen = fullscreen;
    c.confirmation_open = confirmation_open;
    return c;
}

const host::Modifiers kCtrl = modifiers(true, false, false);
const host::Modifiers kCtrlShift = modifiers(true, true, false);
const host::Modifiers kSuper = modifiers(false, false, true);
const host::Modifiers kShift = modifiers(false, true, false);
const host::Modifiers kAlt = [] {
    host::Modifiers m;
    m.alt = true;
    return m;
}();
// Shared contexts: connected and windowed, connected in fullscreen, and connected with a
// confirmation open.
const TerminalKeyContext kConnected = context(Kind::Connected);
const TerminalKeyContext kFullscreen = context(Kind::Connected, true);
const TerminalKeyContext kConfirmationOpen = context(Kind::Connected, false, true);

// One table row; what is streamed into the failure message so that a failing row names itself.
struct Case {
    const char* what;
    host::KeyEvent event;
    TerminalKeyContext context;
    TerminalKeyDecision expected;
};

TEST(TerminalKeys, ShortcutsFullscreenEscapeTheTerminalsOwnKeysThenTheRemoteSide) {
    // Rows to read side by side: Control+W sends its control byte while connected but is
    // EndSession while connecting; Control+Shift+C copies only while connected; Shift with PageUp
    // or PageDown scrolls by whole pages (up is +1), but alone they are sent; Escape is
    // FullscreenEscape only in fullscreen; and a key with neither text nor a known encoding, such
    // as F13, is NotTaken.
    const Case cases[] = {
        {"Ctrl+C", character("c", "", kCtrl), kConnected, Send{"\x03"}},
        {"Ctrl+Shift+A", character("A", "", kCtrlShift), kConnected, Send{"\x01"}},
        {"Ctrl+1 sends its text", character("1", "", kCtrl), kConnected, Send{"1"}},
        {"plain a", character("a", "a"), kConnected, Send{"a"}},
        {"Enter is CR only", named("Enter"), kConnected, Send{"\r"}},
        {"Backspace", named("Backspace"), kConnected, Send{"\x7f"}},
        {"Escape outside fullscreen", named("Escape"), kConnected, Send{"\x1b"}},
        {"Ctrl+W erases a word remotely", character("w", "", kCtrl), kConnected, Send{"\x17"}},
        {"Ctrl+N", character("n", "", kCtrl), kConnected, Send{"\x0e"}},
        {"Ctrl+F", character("f", "", kCtrl), kConnected, Send{"\x06"}},
        {"Ctrl+Shift+W", character("W", "", kCtrlShift), kConnected, Shortcut{AppShortcut::EndSession}},
        {"Ctrl+Shift+N", character("N", "", kCtrlShift), kConnected, Shortcut{AppShortcut::NewConnection}},
        {"Ctrl+Shift+F", character("F", "", kCtrlShift), kConnected, Shortcut{AppShortcut::FocusSearch}},
        {"Super+W", character("w", "w", kSuper), kConnected, Shortcut{AppShortcut::EndSession}},
        {"Ctrl+W while connecting", character("w", "", kCtrl), context(Kind::Connecting),
         Shortcut{AppShortcut::EndSession}},
        {"Ctrl+Shift+W while connecting", character("W", "", kCtrlShift), context(Kind::Connecting),
         Shortcut{AppShortcut::EndSession}},
        {"Ctrl+Shift+C copies", character("C", "", kCtrlShift), kConnected, Copy{}},
        {"Ctrl+Shift+V pastes", character("V", "", kCtrlShift), kConnected, Paste{}},
        {"Shift+Insert pastes", named("Insert", kShift), kConnected, Paste{}},
        {"Insert alone is sent", named("Insert"), kConnected, Send{"\x1b[2~"}},
        {"Shift+PageUp scrolls back", named("PageUp", kShift), kConnected, ScrollPages{1}},
        {"Shift+PageDown scrolls forward", named("PageDown", kShift), kConnected, ScrollPages{-1}},
        {"PageUp alone is sent", named("PageUp"), kConnected, Send{"\x1b[5~"}},
        {"Ctrl+plus", character("+", "", kCtrlShift), kConnected, FontStep{1}},
        {"Ctrl+=", character("=", "", kCtrl), kConnected, FontStep{1}},
        {"Ctrl+minus", character("-", "", kCtrl), kConnected, FontStep{-1}},
        {"Ctrl+0", character("0", "", kCtrl), kConnected, FontStep{0}},
        {"Ctrl+Shift+C while connecting is not taken", character("C", "", kCtrlShift), context(Kind::Connecting),
         NotTaken{}},
        {"F5", named("F5"), kConnected, Send{"\x1b[15~"}},
        {"Alt+x", character("x", "x", kAlt), kConnected, Send{"\x1bx"}},
        {"plain w is typed", character("w", "w"), kConnected, Send{"w"}},
        {"Escape in fullscreen", named("Escape"), kFullscreen, FullscreenEscape{}},
        {"other keys in fullscreen", named("Tab"), kFullscreen, Send{"\t"}},
        {"release", released(character("a", "a")), kConnected, NotTaken{}},
        {"confirmation open", character("a", "a"), kConfirmationOpen, NotTaken{}},
        {"confirmation open, Ctrl+W", character("w", "", kCtrl), kConfirmationOpen, NotTaken{}},
        {"connecting", character("a", "a"), context(Kind::Connecting), NotTaken{}},
        {"closed", named("Enter"), context(Kind::Closed), NotTaken{}},
        {"failed", named("Enter"), context(Kind::Failed), NotTaken{}},
        {"no SSH session", character("a", "a"), context(std::nullopt), NotTaken{}},
        {"a key without text", named("F13"), kConnected, NotTaken{}},
    };
    // EXPECT_EQ rather than ASSERT, so every row is checked even after one fails.
    for (const Case& c : cases) {
        EXPECT_EQ(decide_terminal_key(c.event, c.context), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace remote
