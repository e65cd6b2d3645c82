#include "app/session/terminal_keys.h"

#include "vt/key_encoding.h"

namespace remote {

namespace {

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

std::optional<AppShortcut> app_shortcut(const host::KeyEvent& event) {
    const std::string_view key = event.character();
    if (!event.modifiers.command() || key.size() != 1) return std::nullopt;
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

TerminalKeyDecision decide_terminal_key(const host::KeyEvent& event, const TerminalKeyContext& context) {
    if (!event.pressed || context.confirmation_open) return terminal_key::NotTaken{};
    if (const auto shortcut = app_shortcut(event)) return terminal_key::Shortcut{*shortcut};
    if (context.fullscreen && event.is_named("Escape")) return terminal_key::FullscreenEscape{};
    if (context.ssh_status != SessionStatus::Kind::Connected) return terminal_key::NotTaken{};
    const KeyModes modes{context.application_cursor, context.application_keypad};
    if (auto bytes = encode_key(terminal_key_of(event), modes); bytes && !bytes->empty())
        return terminal_key::Send{std::move(*bytes)};
    return terminal_key::NotTaken{};
}

}  // namespace remote
