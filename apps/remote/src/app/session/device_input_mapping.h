#pragma once
// What pointer, button and key events over a device session become on the device: surface
// pixels and Linux input event codes. Pure functions; the session decides when to send.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/routes/device_input.h"
#include "host/ui/geometry.h"
#include "host/ui/input/events.h"

namespace remote {

// The size the device announced for its surface; pointer positions are in these pixels.
struct SurfaceSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SurfaceSize&) const = default;
};

// The surface position under a pointer at `pointer` (logical units) over an image drawn in
// `drawn`, fractional and clamped to the last pixel. Nothing outside the rectangle or for an
// empty rectangle.
std::optional<host::DeviceInput::PointerMove> map_pointer(host::Point pointer, const host::Rect& drawn,
                                                          SurfaceSize surface);

// host::kButtonLeft, kButtonRight or kButtonMiddle.
std::uint32_t device_button_code(host::MouseButton button);

// What one button press or release sends: Engage right before every left press.
std::vector<host::DeviceInput> button_inputs(std::uint32_t code, bool pressed);

// The Linux key code for a physical key named by its W3C code ("KeyA" -> 30); nothing for the
// keys a device is not sent (function keys, punctuation, keypad, navigation cluster...).
std::optional<std::uint32_t> device_key_code(std::string_view w3c_code);

}  // namespace remote
