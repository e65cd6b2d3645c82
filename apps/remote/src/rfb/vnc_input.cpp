/*
 * Turns key events into RFB keysyms, and pointer input into button masks and framebuffer
 * coordinates. keysym_for_key tries modifiers and locks, then keypad keys, then named and function
 * keys, then the typed character, and the first that yields a keysym wins. A key matched early
 * therefore never reaches the later tables.
 */
#include "rfb/vnc_input.h"

#include <algorithm>
#include <cstddef>

#include "rfb/utf8_text.h"

namespace remote {

namespace {

struct Keysym {
    std::string_view name;
    std::uint32_t keysym;
};

constexpr std::uint32_t kShiftL = 0xFFE1, kShiftR = 0xFFE2, kControlL = 0xFFE3, kControlR = 0xFFE4;
constexpr std::uint32_t kCapsLock = 0xFFE5, kAltL = 0xFFE9, kAltR = 0xFFEA, kSuperL = 0xFFEB, kSuperR = 0xFFEC;
constexpr std::uint32_t kNumLock = 0xFF7F, kScrollLock = 0xFF14, kIsoLevel3Shift = 0xFE03;

constexpr Keysym kModifierCodes[] = {
    {"ShiftLeft", kShiftL}, {"ShiftRight", kShiftR}, {"ControlLeft", kControlL}, {"ControlRight", kControlR},
    {"AltLeft", kAltL},     {"AltRight", kAltR},     {"MetaLeft", kSuperL},      {"MetaRight", kSuperR},
};

// Key values and physical codes alike.
constexpr Keysym kLocks[] = {{"CapsLock", kCapsLock}, {"NumLock", kNumLock}, {"ScrollLock", kScrollLock}};

constexpr Keysym kModifierKeys[] = {
    {"Shift", kShiftL}, {"Control", kControlL}, {"Alt", kAltL}, {"AltGraph", kIsoLevel3Shift}, {"Meta", kSuperL},
};

constexpr Keysym kNamedKeys[] = {
    {"Enter", 0xFF0D},       {"Tab", 0xFF09},       {"Backspace", 0xFF08},   {"Escape", 0xFF1B},
    {"Delete", 0xFFFF},      {"Insert", 0xFF63},    {"Home", 0xFF50},        {"End", 0xFF57},
    {"PageUp", 0xFF55},      {"PageDown", 0xFF56},  {"ArrowLeft", 0xFF51},   {"ArrowUp", 0xFF52},
    {"ArrowRight", 0xFF53},  {"ArrowDown", 0xFF54}, {"PrintScreen", 0xFF61}, {"Pause", 0xFF13},
    {"ContextMenu", 0xFF67}, {"Space", 0x0020},
};

// With NumLock off the keypad sends navigation keys; the server still has to see keypad keysyms.
constexpr Keysym kKeypadNamed[] = {
    {"ArrowUp", 0xFF97}, {"ArrowDown", 0xFF99}, {"ArrowLeft", 0xFF96}, {"ArrowRight", 0xFF98},
    {"Home", 0xFF95},    {"End", 0xFF9C},       {"PageUp", 0xFF9A},    {"PageDown", 0xFF9B},
    {"Insert", 0xFF9E},  {"Delete", 0xFF9F},    {"Clear", 0xFF9D},     {"Enter", 0xFF8D},
};

struct KeypadOperator {
    std::string_view code;
    std::string_view keys;  // the characters the key may type
    std::uint32_t keysym;
};

constexpr KeypadOperator kKeypadOperators[] = {
    {"NumpadDecimal", ".,", 0xFFAE}, {"NumpadAdd", "+", 0xFFAB},    {"NumpadSubtract", "-", 0xFFAD},
    {"NumpadMultiply", "*", 0xFFAA}, {"NumpadDivide", "/", 0xFFAF},
};

constexpr std::uint32_t kF1 = 0xFFBE;
constexpr int kLastFunctionKey = 24;
constexpr std::uint32_t kKeypad0 = 0xFFB0;
constexpr std::uint32_t kUnicodeKeysymBase = 0x01000000;

template <std::size_t N>
std::optional<std::uint32_t> find(const Keysym (&table)[N], std::string_view name) {
    for (const Keysym& entry : table)
        if (entry.name == name) return entry.keysym;
    return std::nullopt;
}

bool is_digit(std::string_view s) {
    return s.size() == 1 && s[0] >= '0' && s[0] <= '9';
}

std::optional<std::uint32_t> modifier_keysym(const VncKeyInput& key) {
    if (!key.named) return std::nullopt;
    // An empty or "Unidentified" key value lets the physical code decide, locks included.
    const bool unknown_key = key.key.empty() || key.key == "Unidentified";
    // A lock toggles state the remote desktop has to agree with, so the key value decides: a
    // Caps Lock key the layout made Control is Control, one it made Escape is Escape.
    if (auto lock = find(kLocks, key.key)) return lock;
    if (key.key == "AltGraph") return kIsoLevel3Shift;
    const std::optional<std::uint32_t> by_key = find(kModifierKeys, key.key);
    // Examples: key Control on code CapsLock gives left Control, and key Shift on code ShiftRight
    // gives right Shift. Key Escape on code CapsLock gives nothing here and later becomes the
    // Escape named key.
    if (!by_key && !unknown_key) return std::nullopt;
    // The code tells left from right, and keeps the Alt key Alt where the layout calls
    // Shift+Alt "Meta".
    if (auto by_code = find(kModifierCodes, key.code)) return by_code;
    if (unknown_key) return find(kLocks, key.code);
    return by_key;
}

std::optional<std::uint32_t> keypad_keysym(const VncKeyInput& key) {
    constexpr std::string_view kNumpad = "Numpad";
    if (!key.code.starts_with(kNumpad)) return std::nullopt;
    // Named keys on the keypad map by key value: Numpad8 sending ArrowUp gives the keypad up
    // keysym. A name not in kKeypadNamed returns nothing here, and the caller then tries
    // kNamedKeys.
    if (key.named) return find(kKeypadNamed, key.key);
    const std::string_view which = key.code.substr(kNumpad.size());
    // Code and key must both be one digit: Numpad7 typing 7 gives kKeypad0 + 7.
    if (is_digit(which) && is_digit(key.key)) return kKeypad0 + static_cast<std::uint32_t>(which[0] - '0');
    // An unmatched keypad key falls through to the later lookups, so a keypad key typing some
    // other character becomes a plain character keysym.
    for (const KeypadOperator& op : kKeypadOperators)
        if (op.code == key.code && key.key.size() == 1 && op.keys.find(key.key[0]) != std::string_view::npos)
            return op.keysym;
    return std::nullopt;
}

std::optional<std::uint32_t> function_keysym(std::string_view key) {
    // Accepts F1 to F24 only: one or two digits with no leading zero, so F0, F05 and F25 all fail.
    // F12 gives kF1 + 11.
    if (key.size() < 2 || key.size() > 3 || key[0] != 'F' || key[1] == '0') return std::nullopt;
    int n = 0;
    for (char c : key.substr(1)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > kLastFunctionKey) return std::nullopt;
    return kF1 + static_cast<std::uint32_t>(n - 1);
}

std::optional<std::uint32_t> character_keysym(const VncKeyInput& key) {
    // The key value is the character even when Control swallowed the text.
    const std::string_view chars = !key.named && !key.key.empty() ? key.key : key.text;
    if (!base::valid_utf8(chars)) return std::nullopt;
    const std::optional<char32_t> cp = first_code_point(chars);
    // C0 control characters below 0x20, and DEL through the C1 range 0x7F to 0x9F, give no keysym.
    if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return std::nullopt;
    // Latin-1 keysyms are the code points themselves; everything else has a Unicode keysym.
    if (*cp <= 0xFF) return static_cast<std::uint32_t>(*cp);
    // Example: U+00E9 gives 0xE9 above, while U+20AC gives 0x010020AC.
    return kUnicodeKeysymBase + static_cast<std::uint32_t>(*cp);
}

}  // namespace

std::optional<std::uint32_t> keysym_for_key(const VncKeyInput& key) {
    if (auto keysym = modifier_keysym(key)) return keysym;
    if (auto keysym = keypad_keysym(key)) return keysym;
    // The named-key and function-key tables apply only to named keys; an unnamed key goes to the
    // character lookup.
    if (key.named) {
        if (auto keysym = find(kNamedKeys, key.key)) return keysym;
        if (auto keysym = function_keysym(key.key)) return keysym;
    }
    return character_keysym(key);
}

// True for the eight left and right modifiers, the three locks and the level-3 shift. Every
// kModifierKeys value is among these.
bool is_modifier_keysym(std::uint32_t keysym) {
    for (const Keysym& entry : kModifierCodes)
        if (entry.keysym == keysym) return true;
    for (const Keysym& entry : kLocks)
        if (entry.keysym == keysym) return true;
    return keysym == kIsoLevel3Shift;
}

std::uint8_t rfb_button_bit(MouseButton button) {
    switch (button) {
        // These are bits 0, 1 and 2 of the RFB button mask. Other has no bit, so apply_button
        // leaves the mask as it was.
        case MouseButton::Primary: return 1;
        case MouseButton::Middle: return 2;
        case MouseButton::Secondary: return 4;
        case MouseButton::Other: return 0;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

std::uint8_t apply_button(std::uint8_t mask, MouseButton button, bool pressed) {
    std::uint8_t bit = rfb_button_bit(button);
    // Example: mask 0b101 with Primary released gives 0b100.
    return static_cast<std::uint8_t>(pressed ? (mask | bit) : (mask & ~bit));
}

namespace {

std::optional<std::uint16_t> map_axis(double p, double low, double high, std::uint16_t size) {
    // The range is half-open, [low, high). The negated comparisons also reject NaN, and an empty
    // or inverted range maps nothing.
    if (size == 0 || !(high > low) || !(p >= low) || !(p < high)) return std::nullopt;
    double v = (p - low) / (high - low) * size;
    // The clamp keeps rounding from landing on size. With low 100, high 500 and size 800, p = 300
    // maps to 400, and p just below 500 stays at 799.
    v = std::clamp(v, 0.0, static_cast<double>(size - 1));
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<FramebufferPoint> map_pointer_to_framebuffer(double px, double py, const DrawnRect& drawn,
                                                           std::uint16_t width, std::uint16_t height) {
    auto x = map_axis(px, drawn.left, drawn.right, width);
    auto y = map_axis(py, drawn.top, drawn.bottom, height);
    // A point outside the drawn area on either axis maps to no framebuffer point.
    if (!x || !y) return std::nullopt;
    return FramebufferPoint{*x, *y};
}

}  // namespace remote
