#pragma once
// Turns a key press into the bytes a terminal sends for it.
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
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool operator==(const TerminalKey&) const = default;
};

// The bytes for `key`, or nothing when the key sends nothing (keys without text). Arrows, Home
// and End use the CSI forms, or the SS3 forms (ESC O x) while the remote asked for application
// cursor keys; no modifier is encoded into a sequence.
std::optional<std::string> encode_key(const TerminalKey& key, bool application_cursor = false);

}  // namespace remote
