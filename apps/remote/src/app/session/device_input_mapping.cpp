/*
 * Turns view input into what a device is sent. Pointer positions become surface pixels through the
 * rectangle the image was drawn in, buttons become button codes with Engage ahead of a left press,
 * and W3C key names become key codes from a fixed table. Nothing here keeps state.
 */
#include "app/session/device_input_mapping.h"

#include <algorithm>
#include <array>
#include <utility>

namespace remote {
namespace {

using KeyEntry = std::pair<std::string_view, std::uint32_t>;

// Searched in order by device_key_code; a name must match exactly, case included, or it gets no
// code.
constexpr std::array<KeyEntry, 51> kKeyTable{{
    {"Escape", 1},        {"Digit1", 2},     {"Digit2", 3},      {"Digit3", 4},      {"Digit4", 5},
    {"Digit5", 6},        {"Digit6", 7},     {"Digit7", 8},      {"Digit8", 9},      {"Digit9", 10},
    {"Digit0", 11},       {"Backspace", 14}, {"Tab", 15},        {"KeyQ", 16},       {"KeyW", 17},
    {"KeyE", 18},         {"KeyR", 19},      {"KeyT", 20},       {"KeyY", 21},       {"KeyU", 22},
    {"KeyI", 23},         {"KeyO", 24},      {"KeyP", 25},       {"Enter", 28},      {"ControlLeft", 29},
    {"KeyA", 30},         {"KeyS", 31},      {"KeyD", 32},       {"KeyF", 33},       {"KeyG", 34},
    {"KeyH", 35},         {"KeyJ", 36},      {"KeyK", 37},       {"KeyL", 38},       {"ShiftLeft", 42},
    {"KeyZ", 44},         {"KeyX", 45},      {"KeyC", 46},       {"KeyV", 47},       {"KeyB", 48},
    {"KeyN", 49},         {"KeyM", 50},      {"ShiftRight", 54}, {"AltLeft", 56},    {"Space", 57},
    {"ControlRight", 97}, {"AltRight", 100}, {"ArrowUp", 103},   {"ArrowLeft", 105}, {"ArrowRight", 106},
    {"ArrowDown", 108},
}};

// Scales a fraction to an axis of `extent` pixels, kept within the last pixel: 0.5 on 1920 gives
// 960.0, 1.0 gives 1920 clamped to 1919.0, and extent 0 gives 0.
double clamp_to_surface(double fraction, std::uint32_t extent) {
    const double last = extent > 0 ? double(extent - 1) : 0.0;
    return std::clamp(fraction * extent, 0.0, last);
}

}  // namespace

std::optional<host::DeviceInput::PointerMove> map_pointer(host::Point pointer, const host::Rect& drawn,
                                                          SurfaceSize surface) {
    // Checked before dividing by the rectangle's width and height.
    if (drawn.empty() || !drawn.contains(pointer)) return std::nullopt;
    return host::DeviceInput::PointerMove{clamp_to_surface((pointer.x - drawn.x0) / drawn.width(), surface.width),
                                          clamp_to_surface((pointer.y - drawn.y0) / drawn.height(), surface.height)};
}

std::uint32_t device_button_code(host::MouseButton button) {
    switch (button) {
        case host::MouseButton::Primary: return host::kButtonLeft;
        case host::MouseButton::Secondary: return host::kButtonRight;
        case host::MouseButton::Middle: return host::kButtonMiddle;
    }
    // Reached only for a value outside the three enumerators; it falls back to the left button.
    return host::kButtonLeft;
}

std::vector<host::DeviceInput> button_inputs(std::uint32_t code, bool pressed) {
    std::vector<host::DeviceInput> inputs;
    // Engage is pushed first, so it goes out before the press; releases and other buttons send the
    // Button alone.
    if (pressed && code == host::kButtonLeft) inputs.push_back({host::DeviceInput::Engage{1}});
    inputs.push_back({host::DeviceInput::Button{pressed, code}});
    return inputs;
}

std::optional<std::uint32_t> device_key_code(std::string_view w3c_code) {
    for (const auto& [name, code] : kKeyTable) {
        if (name == w3c_code) return code;
    }
    return std::nullopt;
}

}  // namespace remote
