/*
 * Tests how key events, described by key value, physical code, text and a named flag, become
 * keysyms, along with mouse button masks and pointer positions mapped into the framebuffer. Each
 * key test is a table of KeyCase rows run through expect_keysyms, where std::nullopt means no
 * keysym is sent. The tables fix when the code, the key value or the text decides: modifiers and
 * keypad keys consult the code, characters use the key value and fall back to the text, and
 * control characters or invalid UTF-8 give nothing.
 */
#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "rfb/vnc_input.h"

namespace remote {
namespace {

struct KeyCase {
    VncKeyInput key;
    std::optional<std::uint32_t> keysym;
};

// A named key carries empty text, so only its key value and code can decide the keysym.
VncKeyInput named(std::string_view key, std::string_view code = "Unidentified") {
    return {.key = key, .code = code, .text = "", .named = true};
}

// The code defaults to "Unidentified", which the tables treat the same as having no code.
VncKeyInput character(std::string_view key, std::string_view text, std::string_view code = "Unidentified") {
    return {.key = key, .code = code, .text = text, .named = false};
}

void expect_keysyms(std::span<const KeyCase> cases) {
    for (const KeyCase& c : cases) {
        // The trace prints every field of the input so a failing row can be found in its table.
        SCOPED_TRACE(::testing::Message() << "key '" << c.key.key << "' code '" << c.key.code << "' text '"
                                          << c.key.text << "'" << (c.key.named ? " named" : ""));
        EXPECT_EQ(keysym_for_key(c.key), c.keysym);
    }
}

TEST(VncInput, ModifiersMapByPhysicalCodeAndFallBackToTheKeyValue) {
    const KeyCase cases[] = {
        {named("Shift", "ShiftLeft"), 0xFFE1},
        {named("Shift", "ShiftRight"), 0xFFE2},
        {named("Control", "ControlLeft"), 0xFFE3},
        {named("Control", "ControlRight"), 0xFFE4},
        {named("Alt", "AltLeft"), 0xFFE9},
        {named("Alt", "AltRight"), 0xFFEA},
        {named("AltGraph", "AltRight"), 0xFE03},
        {named("Meta", "MetaLeft"), 0xFFEB},
        {named("Meta", "MetaRight"), 0xFFEC},
        {named("CapsLock", "CapsLock"), 0xFFE5},
        {named("NumLock", "NumLock"), 0xFF7F},
        {named("ScrollLock", "ScrollLock"), 0xFF14},
        // No code: the key value decides, left-hand side.
        {named("Shift"), 0xFFE1},
        {named("Control", ""), 0xFFE3},
        {named("Alt"), 0xFFE9},
        {named("AltGraph", ""), 0xFE03},
        {named("Meta"), 0xFFEB},
        {named("CapsLock"), 0xFFE5},
        // No key value: the code decides.
        {named("Unidentified", "ShiftRight"), 0xFFE2},
        {named("Unidentified", "ScrollLock"), 0xFF14},
        // Shift+Alt read as Meta by the layout is still the left Alt key.
        {named("Meta", "AltLeft"), 0xFFE9},
        // Caps Lock remapped by the layout is what the layout made it.
        {named("Control", "CapsLock"), 0xFFE3},
        {named("CapsLock", "ControlLeft"), 0xFFE5},
    };
    expect_keysyms(cases);
    // Every keysym the modifier table produced must also count as a modifier. value() would throw
    // if a row expected none.
    for (const KeyCase& c : cases) EXPECT_TRUE(is_modifier_keysym(c.keysym.value())) << std::hex << *c.keysym;
}

TEST(VncInput, OnlyModifierAndLockKeysymsAreModifiers) {
    // None of these count as modifiers, including the keysyms other tables give to Escape, Enter,
    // keypad Enter, F1, 'a' and €, and also zero.
    for (std::uint32_t keysym : {0xFF1Bu, 0xFF0Du, 0xFF8Du, 0xFFBEu, 0xFFE7u, 0x61u, 0x010020ACu, 0u})
        EXPECT_FALSE(is_modifier_keysym(keysym)) << std::hex << keysym;
}

TEST(VncInput, NamedKeysAndFunctionKeysMapByName) {
    // F1 gives 0xFFBE and each higher number adds one, so F5 is 0xFFBE + 4 = 0xFFC2 and F24 is
    // 0xFFBE + 23 = 0xFFD5. F0, F25, a leading zero or a missing number give nothing.
    const KeyCase cases[] = {
        {named("Enter", "Enter"), 0xFF0D},
        {named("Tab", "Tab"), 0xFF09},
        {named("Backspace"), 0xFF08},
        {named("Escape"), 0xFF1B},
        {named("Delete", "Delete"), 0xFFFF},
        {named("Insert"), 0xFF63},
        {named("Home", "Home"), 0xFF50},
        {named("End"), 0xFF57},
        {named("PageUp"), 0xFF55},
        {named("PageDown"), 0xFF56},
        {named("ArrowLeft"), 0xFF51},
        {named("ArrowUp", "ArrowUp"), 0xFF52},
        {named("ArrowRight"), 0xFF53},
        {named("ArrowDown"), 0xFF54},
        {named("PrintScreen"), 0xFF61},
        {named("Pause"), 0xFF13},
        {named("ContextMenu"), 0xFF67},
        {named("Space", "Space"), 0x20},
        {named("Escape", "CapsLock"), 0xFF1B},  // Caps Lock made Escape by the layout
        {named("F1", "F1"), 0xFFBE},
        {named("F5"), 0xFFC2},
        {named("F10"), 0xFFC7},
        {named("F12"), 0xFFC9},
        {named("F13"), 0xFFCA},
        {named("F24"), 0xFFD5},
        {named("F0"), std::nullopt},
        {named("F01"), std::nullopt},
        {named("F25"), std::nullopt},
        {named("F100"), std::nullopt},
        {named("F"), std::nullopt},
        {named("Fn"), std::nullopt},
    };
    expect_keysyms(cases);
}

TEST(VncInput, KeypadKeysMapByCodeWithNumLockOnAndOff) {
    // A keypad keysym is chosen by the code only when the key is what that keypad key produces;
    // digits give 0xFFB0 plus the digit. When the key differs, as with "a" on NumpadAdd, the plain
    // character is sent, and "=" on NumpadEqual gives the plain '=' 0x3D.
    const KeyCase cases[] = {
        // NumLock on: digits and operators.
        {character("0", "0", "Numpad0"), 0xFFB0},
        {character("5", "5", "Numpad5"), 0xFFB5},
        {character("9", "9", "Numpad9"), 0xFFB9},
        {character(".", ".", "NumpadDecimal"), 0xFFAE},
        {character(",", ",", "NumpadDecimal"), 0xFFAE},
        {character("+", "+", "NumpadAdd"), 0xFFAB},
        {character("-", "-", "NumpadSubtract"), 0xFFAD},
        {character("*", "*", "NumpadMultiply"), 0xFFAA},
        {character("/", "/", "NumpadDivide"), 0xFFAF},
        {named("Enter", "NumpadEnter"), 0xFF8D},
        // NumLock off: navigation keys, still from the keypad.
        {named("ArrowUp", "Numpad8"), 0xFF97},
        {named("ArrowDown", "Numpad2"), 0xFF99},
        {named("ArrowLeft", "Numpad4"), 0xFF96},
        {named("ArrowRight", "Numpad6"), 0xFF98},
        {named("Home", "Numpad7"), 0xFF95},
        {named("End", "Numpad1"), 0xFF9C},
        {named("PageUp", "Numpad9"), 0xFF9A},
        {named("PageDown", "Numpad3"), 0xFF9B},
        {named("Insert", "Numpad0"), 0xFF9E},
        {named("Delete", "NumpadDecimal"), 0xFF9F},
        {named("Clear", "Numpad5"), 0xFF9D},
        // The same keys off the keypad, and keypad keys typing something else.
        {character("7", "7", "Digit7"), 0x37},
        {character("+", "+", "Equal"), 0x2B},
        {named("Enter", "Enter"), 0xFF0D},
        {named("Clear", "Unidentified"), std::nullopt},
        {character("=", "=", "NumpadEqual"), 0x3D},
        {character("a", "a", "NumpadAdd"), 0x61},
        {character("x", "x", "Numpad1"), 0x78},
    };
    expect_keysyms(cases);
}

TEST(VncInput, CharactersMapToLatin1OrUnicodeKeysyms) {
    // Code points up to 0xFF are their own keysym, and higher ones get 0x01000000 added, so €
    // (U+20AC) becomes 0x010020AC. The key value comes first; the text is used only when the key
    // is empty or Unidentified.
    const KeyCase cases[] = {
        {character("a", "a", "KeyA"), 0x61},
        {character("A", "A", "KeyA"), 0x41},
        {character(" ", " ", "Space"), 0x20},
        {character("~", "~"), 0x7E},
        {character("\xC2\xA0", "\xC2\xA0"), 0xA0},                        // no-break space
        {character("\xC3\xA9", "\xC3\xA9"), 0xE9},                        // é
        {character("\xC3\xBF", "\xC3\xBF"), 0xFF},                        // ÿ
        {character("\xC5\x82", "\xC5\x82"), 0x01000142},                  // ł
        {character("\xC4\x8D", "\xC4\x8D"), 0x0100010D},                  // č
        {character("\xCE\xA9", "\xCE\xA9"), 0x010003A9},                  // Ω
        {character("\xD0\xB6", "\xD0\xB6"), 0x01000436},                  // ж
        {character("\xE2\x82\xAC", "\xE2\x82\xAC"), 0x010020AC},          // €
        {character("\xE6\x97\xA5", "\xE6\x97\xA5"), 0x010065E5},          // 日
        {character("\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"), 0x0101F600},  // 😀
        // Control swallows the text; the key value still names the shifted character.
        {character("c", "", "KeyC"), 0x63},
        {character("A", "", "KeyA"), 0x41},
        {character("q", "\x11", "KeyQ"), 0x71},
        // Without a key value the text's first character stands in.
        {character("", "\xC3\xA9t"), 0xE9},
        {{.key = "Unidentified", .code = "", .text = "\xE2\x82\xAC", .named = true}, 0x010020AC},
    };
    expect_keysyms(cases);
}

TEST(VncInput, ControlCharactersInvalidTextAndUnknownKeysSendNothing) {
    // Code points below 0x20, 0x7F, and 0x80 to 0x9F give nothing. So does a key value that is not
    // valid UTF-8, even beside usable text, as with "\xFF" next to "x". Dead keys and unknown
    // named keys also give nothing.
    const KeyCase cases[] = {
        {character("\t", "\t"), std::nullopt},         {character("\x1F", ""), std::nullopt},
        {character("\x7F", ""), std::nullopt},         {character("\xC2\x80", ""), std::nullopt},  // U+0080
        {character("\xC2\x9F", ""), std::nullopt},                                                 // U+009F
        {character("\xFF", "x"), std::nullopt},        {character("\xC3", ""), std::nullopt},      // truncated
        {character("\xC0\xAF", ""), std::nullopt},                                                 // overlong '/'
        {character("\xED\xA0\x80", ""), std::nullopt},                                             // surrogate
        {character("\xC3\xA9\xFF", ""), std::nullopt},  // valid start, invalid rest
        {character("", "\xE2\x82"), std::nullopt},     {character("", ""), std::nullopt},
        {named("Unidentified"), std::nullopt},         {named("Dead", "BracketLeft"), std::nullopt},
        {named("AudioVolumeUp"), std::nullopt},        {named("", ""), std::nullopt},
    };
    expect_keysyms(cases);
}

TEST(VncInput, ButtonsSetAndClearTheirMaskBits) {
    EXPECT_EQ(rfb_button_bit(MouseButton::Primary), 1);
    EXPECT_EQ(rfb_button_bit(MouseButton::Middle), 2);
    EXPECT_EQ(rfb_button_bit(MouseButton::Secondary), 4);
    // Primary (1) plus Secondary (4) makes 5. Other leaves the mask unchanged, and releasing
    // Primary leaves 4.
    std::uint8_t mask = apply_button(0, MouseButton::Primary, true);
    mask = apply_button(mask, MouseButton::Secondary, true);
    EXPECT_EQ(mask, 5);
    EXPECT_EQ(apply_button(mask, MouseButton::Other, true), 5);
    EXPECT_EQ(apply_button(mask, MouseButton::Primary, false), 4);
}

TEST(VncInput, PointerMapsFromTheDrawnRectangleToFramebufferPixels) {
    // The rectangle is given as left, top, right and bottom, so it is 320x240 and each drawn pixel
    // covers two framebuffer pixels.
    const DrawnRect half{100, 50, 100 + 320, 50 + 240};  // a 640x480 desktop drawn at half size
    struct Case {
        double x, y;
        std::optional<FramebufferPoint> point;
    };
    // The offset from the drawn corner is scaled by 2 and rounded down. For example, 260 gives
    // (260 − 100) × 2 = 320, and 419.99 gives 639.98, floored to 639. The right and bottom edges
    // lie outside, so 420 and 290 give nothing.
    const Case cases[] = {
        {260, 170, FramebufferPoint{320, 240}},
        {100, 50, FramebufferPoint{0, 0}},
        {419.99, 289.99, FramebufferPoint{639, 479}},
        {420, 170, std::nullopt},
        {99.9, 170, std::nullopt},
        {260, 290, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(map_pointer_to_framebuffer(c.x, c.y, half, 640, 480), c.point);
    }
    // A drawn rectangle of zero width, or a framebuffer of zero width, maps no point.
    EXPECT_EQ(map_pointer_to_framebuffer(5, 5, DrawnRect{0, 0, 0, 10}, 640, 480), std::nullopt);
    EXPECT_EQ(map_pointer_to_framebuffer(5, 5, DrawnRect{0, 0, 10, 10}, 0, 480), std::nullopt);
}

}  // namespace
}  // namespace remote
