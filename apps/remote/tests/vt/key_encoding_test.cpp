/*
 * Tests encode_key, which turns a TerminalKey event plus the cursor and keypad modes into the
 * bytes a key sends, or nullopt when it sends nothing. Small builders assemble events: named or
 * character set the kind, key and text, with_modifiers sets the three modifier flags, and at sets
 * the physical code. Each test is a table of cases. Mode-independent tables run through
 * expect_in_every_mode, while the navigation and keypad tables give separate normal and
 * application expectations.
 */
#include "vt/key_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace remote {
namespace {

// Masks combine with |, and a sequence's modifier parameter in the expected bytes is one plus the
// mask. For example, Ctrl|Alt is 6, which gives the 7 in \x1b[1;7F, and all three give 8.
constexpr unsigned kShift = 1;
constexpr unsigned kAlt = 2;
constexpr unsigned kCtrl = 4;

// Assigns all three flags from the mask, so a mask of 0 clears any flags the event already had.
TerminalKey with_modifiers(TerminalKey event, unsigned modifiers) {
    event.shift = (modifiers & kShift) != 0;
    event.alt = (modifiers & kAlt) != 0;
    event.ctrl = (modifiers & kCtrl) != 0;
    return event;
}

// With no text argument the event text is empty, so those cases check what the encoder derives
// from the key name alone.
TerminalKey named(std::string name, unsigned modifiers = 0, std::string text = "") {
    TerminalKey event;
    event.kind = TerminalKey::Kind::Named;
    event.key = std::move(name);
    event.text = std::move(text);
    return with_modifiers(std::move(event), modifiers);
}

// Key and text are separate so a case can give a key without text, as most Ctrl combinations do,
// or text that differs from the key.
TerminalKey character(std::string key, std::string text, unsigned modifiers = 0) {
    TerminalKey event;
    event.kind = TerminalKey::Kind::Character;
    event.key = std::move(key);
    event.text = std::move(text);
    return with_modifiers(std::move(event), modifiers);
}

// The physical code is what tells a keypad key apart from a main-row key with the same key and
// text.
TerminalKey at(std::string code, TerminalKey event) {
    event.code = std::move(code);
    return event;
}

// A one-byte string holding NUL; a literal "\0" would build an empty std::string because
// construction from a char pointer stops at the terminator.
const std::string kNul(1, '\0');

// bytes is nullopt when the encoder must send nothing for the event.
struct Case {
    const char* what;
    TerminalKey event;
    std::optional<std::string> bytes;
};

// Keys whose bytes no mode changes.
void expect_in_every_mode(const Case& c) {
    // Covers all four combinations of application cursor and application keypad mode, and names
    // the combination in the failure message.
    for (const bool cursor : {false, true}) {
        for (const bool keypad : {false, true}) {
            EXPECT_EQ(encode_key(c.event, KeyModes{cursor, keypad}), c.bytes)
                << c.what << " (application cursor " << cursor << ", application keypad " << keypad << ")";
        }
    }
}

// Unmodified arrows, Home, End and Clear switch between CSI and SS3 forms with cursor mode. Any
// modifier forces CSI 1;N in both modes, and the tilde keys (Insert, Delete, PageUp, PageDown)
// ignore cursor mode.
TEST(EncodeKey, NavigationKeysFollowCursorModeUnlessModified) {
    struct NavigationCase {
        const char* what;
        TerminalKey event;
        const char* normal;
        const char* application;
    };
    // The Delete case carries DEL as its text to show that the key name, not the text, picks the
    // sequence.
    const NavigationCase cases[] = {
        {"ArrowUp", named("ArrowUp"), "\x1b[A", "\x1bOA"},
        {"ArrowDown", named("ArrowDown"), "\x1b[B", "\x1bOB"},
        {"ArrowRight", named("ArrowRight"), "\x1b[C", "\x1bOC"},
        {"ArrowLeft", named("ArrowLeft"), "\x1b[D", "\x1bOD"},
        {"Home", named("Home"), "\x1b[H", "\x1bOH"},
        {"End", named("End"), "\x1b[F", "\x1bOF"},
        {"Shift+ArrowUp", named("ArrowUp", kShift), "\x1b[1;2A", "\x1b[1;2A"},
        {"Alt+ArrowDown", named("ArrowDown", kAlt), "\x1b[1;3B", "\x1b[1;3B"},
        {"Shift+Alt+ArrowRight", named("ArrowRight", kShift | kAlt), "\x1b[1;4C", "\x1b[1;4C"},
        {"Ctrl+ArrowLeft", named("ArrowLeft", kCtrl), "\x1b[1;5D", "\x1b[1;5D"},
        {"Ctrl+Shift+Home", named("Home", kCtrl | kShift), "\x1b[1;6H", "\x1b[1;6H"},
        {"Ctrl+Alt+End", named("End", kCtrl | kAlt), "\x1b[1;7F", "\x1b[1;7F"},
        {"Ctrl+Alt+Shift+ArrowUp", named("ArrowUp", kCtrl | kAlt | kShift), "\x1b[1;8A", "\x1b[1;8A"},
        {"Insert", named("Insert"), "\x1b[2~", "\x1b[2~"},
        {"Delete, whatever its text", named("Delete", 0, "\x7f"), "\x1b[3~", "\x1b[3~"},
        {"PageUp", named("PageUp"), "\x1b[5~", "\x1b[5~"},
        {"PageDown", named("PageDown"), "\x1b[6~", "\x1b[6~"},
        {"Alt+Insert", named("Insert", kAlt), "\x1b[2;3~", "\x1b[2;3~"},
        {"Ctrl+Delete", named("Delete", kCtrl), "\x1b[3;5~", "\x1b[3;5~"},
        {"Shift+PageUp", named("PageUp", kShift), "\x1b[5;2~", "\x1b[5;2~"},
        {"Ctrl+Shift+PageDown", named("PageDown", kCtrl | kShift), "\x1b[6;6~", "\x1b[6;6~"},
        // The keypad with NumLock off.
        {"keypad 8 as ArrowUp", at("Numpad8", named("ArrowUp")), "\x1b[A", "\x1bOA"},
        {"keypad 7 as Home", at("Numpad7", named("Home")), "\x1b[H", "\x1bOH"},
        {"keypad 5 as Clear", at("Numpad5", named("Clear")), "\x1b[E", "\x1bOE"},
        {"Shift+keypad 4 as ArrowLeft", at("Numpad4", named("ArrowLeft", kShift)), "\x1b[1;2D", "\x1b[1;2D"},
        {"keypad 0 as Insert", at("Numpad0", named("Insert")), "\x1b[2~", "\x1b[2~"},
        {"keypad 9 as PageUp", at("Numpad9", named("PageUp")), "\x1b[5~", "\x1b[5~"},
        {"keypad decimal as Delete", at("NumpadDecimal", named("Delete")), "\x1b[3~", "\x1b[3~"},
    };
    // The normal bytes are expected with cursor mode off and the application bytes with it on,
    // whatever the keypad mode.
    for (const NavigationCase& c : cases) {
        // The keypad mode must not turn the keypad's navigation keys into its SS3 keys.
        for (const bool keypad : {false, true}) {
            EXPECT_EQ(encode_key(c.event, KeyModes{false, keypad}), c.normal) << c.what << " keypad " << keypad;
            EXPECT_EQ(encode_key(c.event, KeyModes{true, keypad}), c.application) << c.what << " keypad " << keypad;
        }
    }
}

// F1 to F4 send SS3 unmodified but become CSI 1;N with the same final letter when modified. F5 to
// F12 send CSI number ~, with numbers skipping 16 and 22, and add ;N for modifiers. F13 has no
// encoding.
TEST(EncodeKey, FunctionKeys) {
    const Case cases[] = {
        {"F1", named("F1"), "\x1bOP"},
        {"F2", named("F2"), "\x1bOQ"},
        {"F3", named("F3"), "\x1bOR"},
        {"F4", named("F4"), "\x1bOS"},
        {"F5", named("F5"), "\x1b[15~"},
        {"F6", named("F6"), "\x1b[17~"},
        {"F7", named("F7"), "\x1b[18~"},
        {"F8", named("F8"), "\x1b[19~"},
        {"F9", named("F9"), "\x1b[20~"},
        {"F10", named("F10"), "\x1b[21~"},
        {"F11", named("F11"), "\x1b[23~"},
        {"F12", named("F12"), "\x1b[24~"},
        {"Shift+F1", named("F1", kShift), "\x1b[1;2P"},
        {"Alt+F2", named("F2", kAlt), "\x1b[1;3Q"},
        {"Ctrl+Shift+F3", named("F3", kCtrl | kShift), "\x1b[1;6R"},
        {"Ctrl+F4", named("F4", kCtrl), "\x1b[1;5S"},
        {"Shift+F5", named("F5", kShift), "\x1b[15;2~"},
        {"Ctrl+Alt+Shift+F10", named("F10", kCtrl | kAlt | kShift), "\x1b[21;8~"},
        {"Ctrl+F12", named("F12", kCtrl), "\x1b[24;5~"},
        {"F13 sends nothing", named("F13"), std::nullopt},
    };
    for (const Case& c : cases) expect_in_every_mode(c);
}

// Keys coded Numpad* send their text with keypad mode off and an SS3 sequence with it on, in
// either cursor mode. Missing text falls back to the key. Unlike the main row, Ctrl turns no
// keypad key into a C0 byte. Alt adds ESC only in normal keypad mode.
TEST(EncodeKey, KeypadSendsTextOrItsApplicationSequences) {
    struct KeypadCase {
        const char* what;
        TerminalKey event;
        std::string normal;
        std::string application;
    };
    const KeypadCase cases[] = {
        {"0", at("Numpad0", character("0", "0")), "0", "\x1bOp"},
        {"1", at("Numpad1", character("1", "1")), "1", "\x1bOq"},
        {"2", at("Numpad2", character("2", "2")), "2", "\x1bOr"},
        {"3", at("Numpad3", character("3", "3")), "3", "\x1bOs"},
        {"4", at("Numpad4", character("4", "4")), "4", "\x1bOt"},
        {"5", at("Numpad5", character("5", "5")), "5", "\x1bOu"},
        {"6", at("Numpad6", character("6", "6")), "6", "\x1bOv"},
        {"7", at("Numpad7", character("7", "7")), "7", "\x1bOw"},
        {"8", at("Numpad8", character("8", "8")), "8", "\x1bOx"},
        {"9", at("Numpad9", character("9", "9")), "9", "\x1bOy"},
        {"decimal", at("NumpadDecimal", character(".", ".")), ".", "\x1bOn"},
        {"Enter", at("NumpadEnter", named("Enter", 0, "\r")), "\r", "\x1bOM"},
        {"add", at("NumpadAdd", character("+", "+")), "+", "\x1bOk"},
        {"subtract", at("NumpadSubtract", character("-", "-")), "-", "\x1bOm"},
        {"multiply", at("NumpadMultiply", character("*", "*")), "*", "\x1bOj"},
        {"divide", at("NumpadDivide", character("/", "/")), "/", "\x1bOo"},
        {"equal", at("NumpadEqual", character("=", "=")), "=", "\x1bOX"},
        {"digit without text", at("Numpad3", character("3", "")), "3", "\x1bOs"},
        {"Ctrl leaves a digit alone", at("Numpad5", character("5", "", kCtrl)), "5", "\x1bOu"},
        {"Ctrl leaves divide alone", at("NumpadDivide", character("/", "", kCtrl)), "/", "\x1bOo"},
        {"Alt+1", at("Numpad1", character("1", "1", kAlt)),
         "\x1b"
         "1",
         "\x1bOq"},
        {"Alt+Enter", at("NumpadEnter", named("Enter", kAlt)), "\x1b\r", "\x1bOM"},
        // The main keys stay themselves in application keypad mode.
        {"main row 5", at("Digit5", character("5", "5")), "5", "5"},
        {"main Enter", at("Enter", named("Enter")), "\r", "\r"},
        {"main minus", at("Minus", character("-", "-")), "-", "-"},
    };
    // Keypad mode alone selects the expectation; cursor mode is varied to show it has no effect.
    for (const KeypadCase& c : cases) {
        for (const bool cursor : {false, true}) {
            EXPECT_EQ(encode_key(c.event, KeyModes{cursor, false}), c.normal) << c.what;
            EXPECT_EQ(encode_key(c.event, KeyModes{cursor, true}), c.application) << c.what;
        }
    }
}

// Enter stays CR under Shift or Ctrl, and Tab stays a tab under Ctrl. Shift+Tab is back-tab CSI Z,
// which takes a modifier parameter once Ctrl joins (1+1+4 = 6). Backspace sends DEL unless Ctrl is
// held, which makes it BS.
TEST(EncodeKey, EditingKeys) {
    const Case cases[] = {
        {"Enter", named("Enter", 0, "\r"), "\r"},
        {"Enter without text", named("Enter"), "\r"},
        {"Shift+Enter", named("Enter", kShift), "\r"},
        {"Ctrl+Enter", named("Enter", kCtrl), "\r"},
        {"Tab", named("Tab", 0, "\t"), "\t"},
        {"Ctrl+Tab", named("Tab", kCtrl), "\t"},
        {"Shift+Tab", named("Tab", kShift), "\x1b[Z"},
        {"Ctrl+Shift+Tab", named("Tab", kCtrl | kShift), "\x1b[1;6Z"},
        {"Backspace, whatever its text", named("Backspace", 0, "\b"), "\x7f"},
        {"Shift+Backspace", named("Backspace", kShift), "\x7f"},
        {"Ctrl+Backspace", named("Backspace", kCtrl), "\b"},
        {"Ctrl+Shift+Backspace", named("Backspace", kCtrl | kShift), "\b"},
        {"Escape", named("Escape", 0, "\x1b"), "\x1b"},
        {"Ctrl+Escape", named("Escape", kCtrl), "\x1b"},
        {"Space by name", named("Space"), " "},
        {"Space as character", character(" ", " "), " "},
    };
    for (const Case& c : cases) expect_in_every_mode(c);
}

// Ctrl maps the key, not the text, to a C0 byte. Letters of either case map to their position: a
// is 0x61, and masked to its low five bits that becomes 0x01. Digits 2 to 8 and some punctuation
// alias NUL through US and DEL. Keys with no mapping, including non-ASCII ones, send their own
// text.
TEST(EncodeKey, ControlMakesC0Bytes) {
    const Case cases[] = {
        {"Ctrl+a", character("a", "", kCtrl), "\x01"},
        {"Ctrl+c with the host's text", character("c", "\x03", kCtrl), "\x03"},
        {"Ctrl+z", character("z", "", kCtrl), "\x1a"},
        {"Ctrl+Shift+A", character("A", "", kCtrl | kShift), "\x01"},
        {"Ctrl+Shift+Z", character("Z", "", kCtrl | kShift), "\x1a"},
        {"Ctrl+@", character("@", "", kCtrl | kShift), kNul},
        {"Ctrl+Space", character(" ", " ", kCtrl), kNul},
        {"Ctrl+Space by name", named("Space", kCtrl), kNul},
        {"Ctrl+2", character("2", "", kCtrl), kNul},
        {"Ctrl+`", character("`", "", kCtrl), kNul},
        {"Ctrl+[", character("[", "", kCtrl), "\x1b"},
        {"Ctrl+3", character("3", "", kCtrl), "\x1b"},
        {"Ctrl+{", character("{", "", kCtrl | kShift), "\x1b"},
        {"Ctrl+\\", character("\\", "", kCtrl), "\x1c"},
        {"Ctrl+4", character("4", "", kCtrl), "\x1c"},
        {"Ctrl+|", character("|", "", kCtrl | kShift), "\x1c"},
        {"Ctrl+]", character("]", "", kCtrl), "\x1d"},
        {"Ctrl+5", character("5", "", kCtrl), "\x1d"},
        {"Ctrl+}", character("}", "", kCtrl | kShift), "\x1d"},
        {"Ctrl+^", character("^", "", kCtrl | kShift), "\x1e"},
        {"Ctrl+~", character("~", "", kCtrl | kShift), "\x1e"},
        {"Ctrl+6", character("6", "", kCtrl), "\x1e"},
        {"Ctrl+_", character("_", "", kCtrl | kShift), "\x1f"},
        {"Ctrl+/", character("/", "", kCtrl), "\x1f"},
        {"Ctrl+7", character("7", "", kCtrl), "\x1f"},
        {"Ctrl+8", character("8", "", kCtrl), "\x7f"},
        {"Ctrl+?", character("?", "", kCtrl | kShift), "\x7f"},
        // No C0 byte: the character's own text.
        {"Ctrl+1", character("1", "", kCtrl), "1"},
        {"Ctrl+9", character("9", "9", kCtrl), "9"},
        {"Ctrl+-", character("-", "", kCtrl), "-"},
        {"Ctrl+,", character(",", ",", kCtrl), ","},
        {"Ctrl+e acute", character("\xc3\xa9", "", kCtrl), "\xc3\xa9"},
    };
    for (const Case& c : cases) expect_in_every_mode(c);
}

// Alt puts ESC in front of whatever the key would send without it: its text, its C0 byte, or the
// fixed byte of Enter, Backspace, Space, Tab or Escape. Keys whose sequence has a modifier
// parameter carry Alt there instead, e.g. Alt+Shift+Tab gives 1+2+1 = 4. With nothing to send, Alt
// adds nothing.
TEST(EncodeKey, AltPrefixesEscapeToTypedBytesOnly) {
    const Case cases[] = {
        {"Alt+x", character("x", "x", kAlt), "\x1bx"},
        {"Alt+Shift+X", character("X", "X", kAlt | kShift), "\x1bX"},
        {"Alt+e acute", character("\xc3\xa9", "\xc3\xa9", kAlt), "\x1b\xc3\xa9"},
        {"Alt+Ctrl+c", character("c", "", kAlt | kCtrl), "\x1b\x03"},
        {"Alt+Ctrl+Space", character(" ", "", kAlt | kCtrl), "\x1b" + kNul},
        {"Alt+Ctrl+1", character("1", "", kAlt | kCtrl),
         "\x1b"
         "1"},
        {"Alt+Enter", named("Enter", kAlt), "\x1b\r"},
        {"Alt+Backspace", named("Backspace", kAlt), "\x1b\x7f"},
        {"Ctrl+Alt+Backspace", named("Backspace", kCtrl | kAlt), "\x1b\b"},
        {"Alt+Space", named("Space", kAlt), "\x1b "},
        {"Alt+Tab", named("Tab", kAlt), "\x1b\t"},
        {"Alt+Escape", named("Escape", kAlt), "\x1b\x1b"},
        {"Alt+other named key with text", named("Unidentified", kAlt, "\xc3\xa9"), "\x1b\xc3\xa9"},
        // Keys with a modifier parameter carry Alt in it instead.
        {"Alt+ArrowUp", named("ArrowUp", kAlt), "\x1b[1;3A"},
        {"Alt+F1", named("F1", kAlt), "\x1b[1;3P"},
        {"Alt+F5", named("F5", kAlt), "\x1b[15;3~"},
        {"Alt+PageDown", named("PageDown", kAlt), "\x1b[6;3~"},
        {"Alt+Shift+Tab", named("Tab", kAlt | kShift), "\x1b[1;4Z"},
        {"Alt with nothing typed", character("", "", kAlt), std::nullopt},
    };
    for (const Case& c : cases) expect_in_every_mode(c);
}

// Modifier and lock keys send nothing even when they carry text. Other named keys send their text
// or nothing. Character keys send the event text, then the key itself, then nothing.
TEST(EncodeKey, ModifiersAloneSendNothingOtherKeysTheirText) {
    const Case cases[] = {
        {"Shift", named("Shift", kShift), std::nullopt},
        {"Control", named("Control", kCtrl), std::nullopt},
        {"Alt", named("Alt", kAlt), std::nullopt},
        {"Meta", named("Meta"), std::nullopt},
        {"AltGraph, even with text", named("AltGraph", 0, "x"), std::nullopt},
        {"CapsLock", named("CapsLock"), std::nullopt},
        {"NumLock on the keypad", at("NumLock", named("NumLock")), std::nullopt},
        {"other named key with text", named("Unidentified", 0, "\xc3\xa9"), "\xc3\xa9"},
        {"other named key without text", named("PrintScreen"), std::nullopt},
        {"letter", character("a", "a"), "a"},
        {"shifted letter", character("A", "A", kShift), "A"},
        {"non-ASCII text", character("\xc3\xa9", "\xc3\xa9"), "\xc3\xa9"},
        {"event text wins over key text", character("a", "\xc3\xa0"), "\xc3\xa0"},
        {"key text when the event has none", character("z", ""), "z"},
        {"empty key without text", character("", ""), std::nullopt},
    };
    for (const Case& c : cases) expect_in_every_mode(c);
}

}  // namespace
}  // namespace remote
