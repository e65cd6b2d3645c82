/*
 * Decides what a key press means while a terminal is shown, checking in order: application
 * shortcuts, Escape in fullscreen, then bytes for the remote.
 */
#include "app/terminal_keys.h"

#include "vt/key_encoding.h"

namespace remote {

std::optional<AppShortcut> app_shortcut(const host::KeyEvent& event) {
    const std::string_view key = event.character();
    // Only single-character keys held with the command modifier are shortcuts, and either letter
    // case matches.
    if (!event.modifiers.command() || key.size() != 1) return std::nullopt;
    switch (key[0]) {
    case 'n': case 'N': return AppShortcut::NewConnection;
    case 'f': case 'F': return AppShortcut::FocusSearch;
    case 'w': case 'W': return AppShortcut::EndSession;
    default: return std::nullopt;
    }
}

TerminalKeyDecision decide_terminal_key(const host::KeyEvent& event,
                                        const TerminalKeyContext& context) {
    if (!event.pressed || context.confirmation_open) return terminal_key::NotTaken{};
    if (const auto shortcut = app_shortcut(event)) return terminal_key::Shortcut{*shortcut};
    if (context.fullscreen && event.is_named("Escape")) return terminal_key::FullscreenEscape{};
    // Shortcuts and Escape work before a connection exists, but bytes are sent only when
    // connected. A key that encodes to nothing is left to the rest of the application.
    if (context.ssh_status != SessionStatus::Kind::Connected) return terminal_key::NotTaken{};
    if (auto bytes = encode_key(event); bytes && !bytes->empty())
        return terminal_key::Send{std::move(*bytes)};
    return terminal_key::NotTaken{};
}

}  // namespace remote
