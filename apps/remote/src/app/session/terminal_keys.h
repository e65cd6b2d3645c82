#pragma once
// Who gets a key pressed while the session view shows an SSH session: the application's own
// shortcuts first, then Escape in fullscreen, then the terminal while it is connected.
#include <optional>
#include <string>
#include <variant>

#include "core/session_status.h"
#include "host/ui/input/events.h"

namespace remote {

// Control or Super with a character key N, F or W (either case).
enum class AppShortcut { NewConnection, FocusSearch, EndSession };

std::optional<AppShortcut> app_shortcut(const host::KeyEvent& event);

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
}  // namespace terminal_key

using TerminalKeyDecision =
    std::variant<terminal_key::NotTaken, terminal_key::Shortcut, terminal_key::FullscreenEscape, terminal_key::Send>;

TerminalKeyDecision decide_terminal_key(const host::KeyEvent& event, const TerminalKeyContext& context);

}  // namespace remote
