#include "vt/key_encoding.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace remote {

namespace {

constexpr char kEsc = '\x1b';

// Pressed alone these only change what the next key sends.
constexpr std::array<std::string_view, 14> kModifierKeys{
    "Alt",  "AltGraph", "CapsLock",   "Control", "Fn",    "FnLock", "Hyper",
    "Meta", "NumLock",  "ScrollLock", "Shift",   "Super", "Symbol", "SymbolLock",
};

struct FinalKey {
    std::string_view name;
    char final;
};

// CSI x, or SS3 x in application cursor mode. Clear is the keypad's 5 with NumLock off.
constexpr std::array<FinalKey, 7> kCursorKeys{{
    {"ArrowUp", 'A'},
    {"ArrowDown", 'B'},
    {"ArrowRight", 'C'},
    {"ArrowLeft", 'D'},
    {"Home", 'H'},
    {"End", 'F'},
    {"Clear", 'E'},
}};

// SS3 x whatever the cursor mode.
constexpr std::array<FinalKey, 4> kPfKeys{{
    {"F1", 'P'},
    {"F2", 'Q'},
    {"F3", 'R'},
    {"F4", 'S'},
}};

struct TildeKey {
    std::string_view name;
    std::string_view number;
};

// CSI n ~; the gaps in the F-key numbers are the VT220's.
constexpr std::array<TildeKey, 12> kTildeKeys{{
    {"Insert", "2"},
    {"Delete", "3"},
    {"PageUp", "5"},
    {"PageDown", "6"},
    {"F5", "15"},
    {"F6", "17"},
    {"F7", "18"},
    {"F8", "19"},
    {"F9", "20"},
    {"F10", "21"},
    {"F11", "23"},
    {"F12", "24"},
}};

// What the keypad sends in application keypad mode, by physical code.
constexpr std::array<FinalKey, 18> kKeypadKeys{{
    {"Numpad0", 'p'},
    {"Numpad1", 'q'},
    {"Numpad2", 'r'},
    {"Numpad3", 's'},
    {"Numpad4", 't'},
    {"Numpad5", 'u'},
    {"Numpad6", 'v'},
    {"Numpad7", 'w'},
    {"Numpad8", 'x'},
    {"Numpad9", 'y'},
    {"NumpadDecimal", 'n'},
    {"NumpadEnter", 'M'},
    {"NumpadAdd", 'k'},
    {"NumpadSubtract", 'm'},
    {"NumpadMultiply", 'j'},
    {"NumpadDivide", 'o'},
    {"NumpadEqual", 'X'},
    {"NumpadComma", 'l'},
}};

template <typename Entry, std::size_t N>
const Entry* find(const std::array<Entry, N>& table, std::string_view name) {
    const auto it = std::find_if(table.begin(), table.end(), [&](const Entry& entry) { return entry.name == name; });
    return it == table.end() ? nullptr : &*it;
}

int modifier_parameter(const TerminalKey& event) {
    return 1 + (event.shift ? 1 : 0) + (event.alt ? 2 : 0) + (event.ctrl ? 4 : 0);
}

// ESC [ number ; m final
std::string modified(std::string_view number, int m, char final) {
    std::string bytes{kEsc, '['};
    bytes += number;
    bytes += ';';
    bytes += std::to_string(m);
    bytes += final;
    return bytes;
}

// The C0 byte Control makes of a character, as X does it, plus Control+? for DEL.
std::optional<char> control_byte(std::string_view character) {
    if (character.size() != 1) return std::nullopt;
    const char c = character.front();
    if (c >= '@' && c <= '~') return static_cast<char>(c & 0x1f);
    if (c >= '3' && c <= '7') return static_cast<char>(c - '3' + 0x1b);
    switch (c) {
        case ' ':
        case '2': return '\0';
        case '/': return '\x1f';
        case '8':
        case '?': return '\x7f';
        default: return std::nullopt;
    }
}

std::string_view text_or_key(const TerminalKey& event) {
    return event.text.empty() ? event.key : event.text;
}

// What a key that types sends before Alt's prefix; empty for nothing.
std::string typed_bytes(const TerminalKey& event) {
    std::string_view character = event.key;
    if (event.kind == TerminalKey::Kind::Named) {
        if (event.key == "Enter") return "\r";
        if (event.key == "Tab") return "\t";
        if (event.key == "Backspace") return event.ctrl ? "\b" : "\x7f";
        if (event.key == "Escape") return "\x1b";
        if (event.key != "Space") return event.text;
        character = " ";
    }
    if (event.ctrl) {
        if (const auto byte = control_byte(character)) return std::string(1, *byte);
    }
    return std::string(event.text.empty() ? character : std::string_view(event.text));
}

// metaSendsEscape: Alt puts an ESC in front of whatever the key types.
std::optional<std::string> with_alt(const TerminalKey& event, std::string bytes) {
    if (bytes.empty()) return std::nullopt;
    if (event.alt) bytes.insert(bytes.begin(), kEsc);
    return bytes;
}

}  // namespace

std::optional<std::string> encode_key(const TerminalKey& event, const KeyModes& modes) {
    const bool named = event.kind == TerminalKey::Kind::Named;
    if (named) {
        if (std::find(kModifierKeys.begin(), kModifierKeys.end(), event.key) != kModifierKeys.end())
            return std::nullopt;
        // The keypad's navigation keys (NumLock off) arrive under these names too.
        const int m = modifier_parameter(event);
        if (const auto* cursor = find(kCursorKeys, event.key)) {
            if (m > 1) return modified("1", m, cursor->final);
            return std::string{kEsc, modes.application_cursor ? 'O' : '[', cursor->final};
        }
        if (const auto* pf = find(kPfKeys, event.key)) {
            if (m > 1) return modified("1", m, pf->final);
            return std::string{kEsc, 'O', pf->final};
        }
        if (const auto* tilde = find(kTildeKeys, event.key)) {
            if (m > 1) return modified(tilde->number, m, '~');
            return std::string{kEsc, '['} + std::string(tilde->number) + '~';
        }
        if (event.key == "Tab" && event.shift) return m == 2 ? std::string("\x1b[Z") : modified("1", m, 'Z');
    }
    if (const auto* pad = find(kKeypadKeys, event.code)) {
        if (modes.application_keypad) return std::string{kEsc, 'O', pad->final};
        // Control leaves the keypad's digits and operators alone.
        if (!named) return with_alt(event, std::string(text_or_key(event)));
    }
    return with_alt(event, typed_bytes(event));
}

}  // namespace remote
