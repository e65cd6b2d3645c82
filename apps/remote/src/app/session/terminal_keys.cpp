/*
 * Decides what a key press in the SSH session view does, checking in a fixed order. Releases and
 * keys pressed while a confirmation is open are not taken, then come application shortcuts and
 * fullscreen Escape. Only while the session is connected come the terminal's own keys and, last,
 * the bytes the key encoder produces. A key matched at one step never reaches a later one.
 */
#include "app/session/terminal_keys.h"

#include "vt/key_encoding.h"

namespace remote {

namespace {

// Only Control, Shift and Alt are copied; the meta modifier never reaches the encoder.
TerminalKey terminal_key_of(const host::KeyEvent& event) {
    TerminalKey key;
    key.kind = event.kind == host::KeyKind::Named ? TerminalKey::Kind::Named : TerminalKey::Kind::Character;
    key.key = event.key;
    key.text = event.text;
    key.code = event.code;
    key.ctrl = event.modifiers.ctrl;
    key.shift = event.modifiers.shift;
    key.alt = event.modifiers.alt;
    return key;
}

}  // namespace

std::optional<AppShortcut> app_shortcut(const host::KeyEvent& event, bool session_area_focused) {
    const std::string_view key = event.character();
    // Needs the command modifier and a key of exactly one character.
    if (!event.modifiers.command() || key.size() != 1) return std::nullopt;
    // Control alone belongs to the session then; the logo key never reaches it.
    if (session_area_focused && !event.modifiers.shift && !event.modifiers.meta) return std::nullopt;
    switch (key[0]) {
        case 'n':
        case 'N': return AppShortcut::NewConnection;
        case 'f':
        case 'F': return AppShortcut::FocusSearch;
        case 'w':
        case 'W': return AppShortcut::EndSession;
        default: return std::nullopt;
    }
}

namespace {

// The terminal's own keys while it has the keyboard.
std::optional<TerminalKeyDecision> terminal_own_key(const host::KeyEvent& event) {
    const host::Modifiers& m = event.modifiers;
    const std::string_view key = event.character();
    if (m.ctrl && m.shift && (key == "C" || key == "c")) return terminal_key::Copy{};
    if (m.ctrl && m.shift && (key == "V" || key == "v")) return terminal_key::Paste{};
    if (m.shift && !m.ctrl && event.is_named("Insert")) return terminal_key::Paste{};
    if (m.shift && !m.ctrl && event.is_named("PageUp")) return terminal_key::ScrollPages{1};
    if (m.shift && !m.ctrl && event.is_named("PageDown")) return terminal_key::ScrollPages{-1};
    // Each font key accepts both characters of its key, such as "=" and "+"; with Alt held the key
    // goes on to the encoder instead.
    if (m.ctrl && !m.alt) {
        if (key == "+" || key == "=") return terminal_key::FontStep{1};
        if (key == "-" || key == "_") return terminal_key::FontStep{-1};
        if (key == "0") return terminal_key::FontStep{0};
    }
    return std::nullopt;
}

}  // namespace

TerminalKeyDecision decide_terminal_key(const host::KeyEvent& event, const TerminalKeyContext& context) {
    // An open confirmation blocks even the application shortcuts here.
    if (!event.pressed || context.confirmation_open) return terminal_key::NotTaken{};
    const bool live = context.ssh_status == SessionStatus::Kind::Connected;
    // The connected state doubles as the focus flag, so while not connected, Control alone
    // triggers shortcuts.
    if (const auto shortcut = app_shortcut(event, live)) return terminal_key::Shortcut{*shortcut};
    if (context.fullscreen && event.is_named("Escape")) return terminal_key::FullscreenEscape{};
    // Past the shortcuts and Escape, a session that is not connected takes nothing.
    if (!live) return terminal_key::NotTaken{};
    if (auto own = terminal_own_key(event)) return std::move(*own);
    // An empty encoding counts as not taken, so the caller's other key handling goes on.
    if (auto bytes =
            encode_key(terminal_key_of(event), KeyModes{context.application_cursor, context.application_keypad});
        bytes && !bytes->empty())
        return terminal_key::Send{std::move(*bytes)};
    return terminal_key::NotTaken{};
}

}  // namespace remote
