#pragma once
// Who gets a key pressed while the session view shows an SSH session. While the terminal is
// live it has the keyboard: Control+W, N and F are the remote side's, and the application's
// shortcuts there take Shift as well; the terminal's own keys (copy, paste, scrolling back,
// font size) come next, then everything the remote side can be sent.
#include <optional>
#include <string>
#include <variant>

#include "core/session_status.h"
#include "host/ui/input/events.h"

namespace remote {

enum class AppShortcut { NewConnection, FocusSearch, EndSession };

// Control or Super with N, F or W; while a session area has the keyboard, Control needs Shift
// too.
std::optional<AppShortcut> app_shortcut(const host::KeyEvent& event, bool session_area_focused);

struct TerminalKeyContext {
    bool confirmation_open = false;
    bool fullscreen = false;
    // The active SSH session's status; none when the view shows no SSH session.
    std::optional<SessionStatus::Kind> ssh_status;
    // The remote asked for application cursor keys.
    bool application_cursor = false;
    // The remote asked for the keypad's application sequences.
    bool application_keypad = false;
};

namespace terminal_key {
// Not the terminal's: a release, a key for an open confirmation, a session that is not
// connected, or a key that sends nothing. The caller's other key handling goes on.
struct NotTaken {
    bool operator==(const NotTaken&) const = default;
};
struct Shortcut {
    AppShortcut shortcut;
    bool operator==(const Shortcut&) const = default;
};
// Escape while fullscreen: the application's, never sent.
struct FullscreenEscape {
    bool operator==(const FullscreenEscape&) const = default;
};
// Hand these bytes to the session's input; the key is handled.
struct Send {
    std::string bytes;
    bool operator==(const Send&) const = default;
};
// Control+Shift+C: the selection to the clipboard.
struct Copy {
    bool operator==(const Copy&) const = default;
};
// Control+Shift+V or Shift+Insert: the clipboard to the remote side.
struct Paste {
    bool operator==(const Paste&) const = default;
};
// Shift+PageUp (+1) or Shift+PageDown (-1): a page of scrollback.
struct ScrollPages {
    int pages = 0;
    bool operator==(const ScrollPages&) const = default;
};
// Control+plus (+1), Control+minus (-1), Control+0 (back to the default: 0).
struct FontStep {
    int step = 0;
    bool operator==(const FontStep&) const = default;
};
}  // namespace terminal_key

using TerminalKeyDecision =
    std::variant<terminal_key::NotTaken, terminal_key::Shortcut, terminal_key::FullscreenEscape, terminal_key::Send,
                 terminal_key::Copy, terminal_key::Paste, terminal_key::ScrollPages, terminal_key::FontStep>;

TerminalKeyDecision decide_terminal_key(const host::KeyEvent& event, const TerminalKeyContext& context);

}  // namespace remote
