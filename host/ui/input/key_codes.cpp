/*
 * Maps a Linux evdev key number, or an X11 keycode, to a W3C physical key code string. The lookup
 * uses one 128-entry table, plus a separate run of twelve high function keys above it. Empty table
 * entries and numbers outside both ranges give "Unidentified", so callers always get a non-empty
 * string. X11 keycodes are shifted down by 8 and then use the same evdev lookup.
 */
#include "host/ui/input/key_codes.h"

#include <array>

namespace host {
namespace {

// Every returned view points at a string literal with static storage, so callers may keep it for
// the life of the program.
constexpr std::string_view kUnidentified = "Unidentified";

// Index: evdev code. Empty entries have no W3C code.
constexpr std::array<std::string_view, 128> kEvdevCodes = {
    "",
    "Escape",
    "Digit1",
    "Digit2",
    "Digit3",
    "Digit4",
    "Digit5",
    "Digit6",  // 0
    "Digit7",
    "Digit8",
    "Digit9",
    "Digit0",
    "Minus",
    "Equal",
    "Backspace",
    "Tab",  // 8
    "KeyQ",
    "KeyW",
    "KeyE",
    "KeyR",
    "KeyT",
    "KeyY",
    "KeyU",
    "KeyI",  // 16
    "KeyO",
    "KeyP",
    "BracketLeft",
    "BracketRight",
    "Enter",
    "ControlLeft",
    "KeyA",
    "KeyS",  // 24
    "KeyD",
    "KeyF",
    "KeyG",
    "KeyH",
    "KeyJ",
    "KeyK",
    "KeyL",
    "Semicolon",  // 32
    "Quote",
    "Backquote",
    "ShiftLeft",
    "Backslash",
    "KeyZ",
    "KeyX",
    "KeyC",
    "KeyV",  // 40
    "KeyB",
    "KeyN",
    "KeyM",
    "Comma",
    "Period",
    "Slash",
    "ShiftRight",
    "NumpadMultiply",  // 48
    "AltLeft",
    "Space",
    "CapsLock",
    "F1",
    "F2",
    "F3",
    "F4",
    "F5",  // 56
    "F6",
    "F7",
    "F8",
    "F9",
    "F10",
    "NumLock",
    "ScrollLock",
    "Numpad7",  // 64
    "Numpad8",
    "Numpad9",
    "NumpadSubtract",
    "Numpad4",
    "Numpad5",
    "Numpad6",
    "NumpadAdd",
    "Numpad1",  // 72
    "Numpad2",
    "Numpad3",
    "Numpad0",
    "NumpadDecimal",
    "",
    "Lang5",
    "IntlBackslash",
    "F11",  // 80
    "F12",
    "IntlRo",
    "Lang3",
    "Lang4",
    "Convert",
    "KanaMode",
    "NonConvert",
    "",  // 88
    "NumpadEnter",
    "ControlRight",
    "NumpadDivide",
    "PrintScreen",
    "AltRight",
    "",
    "Home",
    "ArrowUp",  // 96
    "PageUp",
    "ArrowLeft",
    "ArrowRight",
    "End",
    "ArrowDown",
    "PageDown",
    "Insert",
    "Delete",  // 104
    "",
    "AudioVolumeMute",
    "AudioVolumeDown",
    "AudioVolumeUp",
    "Power",
    "NumpadEqual",
    "",
    "Pause",  // 112
    "",
    "NumpadComma",
    "Lang1",
    "Lang2",
    "IntlYen",
    "MetaLeft",
    "MetaRight",
    "ContextMenu",  // 120
};

constexpr std::uint32_t kEvdevF13 = 183;  // F13 to F24 follow in order

}  // namespace

// Numbers below 128 are answered by the table alone, even where the entry is empty. Only numbers
// at or above 128 are tried against the F13–F24 run.
std::string_view w3c_code_from_evdev(std::uint32_t evdev) {
    if (evdev < kEvdevCodes.size()) {
        const std::string_view code = kEvdevCodes[evdev];
        return code.empty() ? kUnidentified : code;
    }
    static constexpr std::array<std::string_view, 12> kHighF = {"F13", "F14", "F15", "F16", "F17", "F18",
                                                                "F19", "F20", "F21", "F22", "F23", "F24"};
    // Worked example: evdev 185 gives 185 - 183 = 2, so the result is "F15". 194 is the last hit
    // ("F24"). Numbers from 128 to 182, and from 195 up, fall through to "Unidentified".
    if (evdev >= kEvdevF13 && evdev < kEvdevF13 + kHighF.size()) return kHighF[evdev - kEvdevF13];
    return kUnidentified;
}

std::string_view w3c_code_from_x11_keycode(std::uint32_t keycode) {
    // Keycodes below 8 are caught first because the unsigned subtraction would otherwise wrap to a
    // huge number. For example, X11 keycode 9 becomes evdev 1, which is "Escape".
    return keycode < 8 ? kUnidentified : w3c_code_from_evdev(keycode - 8);
}

}  // namespace host
