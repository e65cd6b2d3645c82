#pragma once
// Input events as plain values. Positions and pixel deltas are in logical pixels (device
// pixels divided by the window's scale factor), relative to the window's top-left corner.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "host/ui/geometry.h"

namespace host {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;  // the logo (Super) key
    // Control or the logo key: what shortcuts listen to.
    bool command() const { return ctrl || meta; }
    bool operator==(const Modifiers&) const = default;
};

enum class KeyKind {
    Named,      // key holds a W3C key name: "Enter", "ArrowUp", "F5", "Shift"...
    Character,  // key holds the character the key stands for: "a", "A", "/", " "
};

struct KeyEvent {
    KeyKind kind = KeyKind::Character;
    // The W3C key value. For character keys it is the character under the current shift
    // state even while Control is held ("a" for Control+A, "A" for Control+Shift+A).
    std::string key;
    // What the key types, UTF-8; empty when it types nothing (named keys, Control+letter).
    std::string text;
    Modifiers modifiers;
    bool pressed = true;  // false for a release
    bool repeat = false;  // auto-repeat of a held key
    // The W3C physical code ("KeyA", "Enter", "ShiftLeft"); "Unidentified" when unknown.
    std::string code = "Unidentified";

    bool is_named(std::string_view name) const { return kind == KeyKind::Named && key == name; }
    // The character text of a character key, empty for named keys.
    std::string_view character() const {
        return kind == KeyKind::Character ? std::string_view(key) : std::string_view();
    }
    bool operator==(const KeyEvent&) const = default;
};

enum class MouseButton { Primary, Secondary, Middle };

struct PointerMoveEvent {
    Point position;
    Modifiers modifiers;
    bool operator==(const PointerMoveEvent&) const = default;
};

struct PointerButtonEvent {
    Point position;
    MouseButton button = MouseButton::Primary;
    bool pressed = true;
    Modifiers modifiers;
    bool operator==(const PointerButtonEvent&) const = default;
};

// The pointer left the window.
struct PointerLeaveEvent {
    bool operator==(const PointerLeaveEvent&) const = default;
};

// Positive y scrolls up (content moves down), positive x scrolls left. A precise device gives
// a pixel delta; a wheel gives lines (one notch is one line).
struct WheelEvent {
    Point position;
    bool has_pixel_delta = false;
    double pixel_dx = 0;
    double pixel_dy = 0;
    double line_dx = 0;
    double line_dy = 0;
    Modifiers modifiers;
    bool operator==(const WheelEvent&) const = default;
};

// Text committed by the input method (composed characters, dead-key results).
struct TextCommitEvent {
    std::string text;
    bool operator==(const TextCommitEvent&) const = default;
};

using InputEvent =
    std::variant<KeyEvent, PointerMoveEvent, PointerButtonEvent, PointerLeaveEvent, WheelEvent, TextCommitEvent>;

std::string_view to_string(MouseButton button);

}  // namespace host
