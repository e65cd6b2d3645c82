#pragma once
// Keyboard and pointer input for a VNC session: the queued event type and the mappings from
// the host's key names, pointer positions and mouse buttons to RFB values.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace remote {

struct VncKey {
    bool down = false;
    std::uint32_t keysym = 0;
    bool operator==(const VncKey&) const = default;
};

struct VncPointer {
    std::uint8_t buttons = 0;  // RFB button mask
    std::uint16_t x = 0;       // framebuffer pixels
    std::uint16_t y = 0;
    bool operator==(const VncPointer&) const = default;
};

using VncInput = std::variant<VncKey, VncPointer>;

// The X11 keysym for a key event: a few named keys (W3C key values) by table, any other key by
// the first character of its text; nothing for keys without text (modifiers, F1, Home...).
std::optional<std::uint32_t> keysym_for_key(std::string_view key, std::string_view text);

enum class MouseButton { Primary, Middle, Secondary, Other };

// 1, 2 and 4 for primary, middle and secondary; 0 (no bit) for any other button.
std::uint8_t rfb_button_bit(MouseButton button);
std::uint8_t apply_button(std::uint8_t mask, MouseButton button, bool pressed);

// Where the desktop image was drawn, in logical coordinates; right and bottom lie outside.
struct DrawnRect {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct FramebufferPoint {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const FramebufferPoint&) const = default;
};

// The framebuffer pixel under a pointer inside the drawn rectangle; nothing outside it, for an
// empty rectangle or for a zero-sized framebuffer.
std::optional<FramebufferPoint> map_pointer_to_framebuffer(double px, double py, const DrawnRect& drawn,
                                                           std::uint16_t width, std::uint16_t height);

}  // namespace remote
