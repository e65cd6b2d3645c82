#pragma once
// A keyboard event as the host delivers it to the application.
#include <string>
#include <variant>

namespace host {

// A key without a character of its own, named as in the W3C UI Events key values: "Enter",
// "ArrowUp", "Backspace", "F1", "Shift", ...
struct NamedKey {
    std::string name;
    bool operator==(const NamedKey&) const = default;
};

// A key that stands for a character: its text with the current modifiers' effect on case
// ("a", "A", "1", "é"). May be empty when the layout gives the key no character.
struct CharacterKey {
    std::string text;
    bool operator==(const CharacterKey&) const = default;
};

using KeyValue = std::variant<NamedKey, CharacterKey>;

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool meta = false;  // the command or logo key
    bool operator==(const KeyModifiers&) const = default;
};

enum class KeyState { Pressed, Released };

struct KeyEvent {
    KeyValue key;
    // The text the event produces, UTF-8; empty when it carries none (modifiers, function keys).
    std::string text;
    KeyModifiers modifiers;
    KeyState state = KeyState::Pressed;
    // The physical key, as a W3C UI Events code value ("KeyA", "Digit1", "Enter").
    std::string code;
};

}  // namespace host
