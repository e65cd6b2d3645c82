#pragma once
// Turns a key press into the bytes a terminal sends for it: xterm's encodings, as programs
// expect them under TERM=xterm-256color.
#include <optional>
#include <string>

namespace remote {

// A pressed key as the terminal sees it; releases never reach it.
struct TerminalKey {
    enum class Kind {
        Named,      // key holds a key name: "Enter", "ArrowUp", "F5", "Shift"...
        Character,  // key holds the character under the current shift state
    };
    Kind kind = Kind::Character;
    std::string key;
    std::string text;  // what the key types, UTF-8; may be empty
    // The physical key ("KeyA", "Numpad5", "NumpadEnter"); only the keypad's codes matter.
    std::string code;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const TerminalKey&) const = default;
};

// Key modes the remote switches.
struct KeyModes {
    bool application_cursor = false;  // unmodified arrows, Home and End send ESC O x
    bool application_keypad = false;  // the keypad's digits and operators send ESC O x
};

// The bytes for `key`, or nothing when it sends nothing (a modifier alone, a key without text).
// Arrows, Home, End, Insert, Delete, PageUp, PageDown and F1-F12 carry Shift, Alt and Control
// as xterm's modifier parameter; keys that type bytes get Control's C0 byte where there is one
// and an ESC in front for Alt.
std::optional<std::string> encode_key(const TerminalKey& key, const KeyModes& modes = {});

}  // namespace remote
