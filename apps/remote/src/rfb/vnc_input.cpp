#include "rfb/vnc_input.h"

#include <algorithm>
#include <array>
#include <utility>

#include "rfb/utf8_text.h"

namespace remote {

std::optional<std::uint32_t> keysym_for_key(std::string_view key, std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 10> kNamed{{
        {"Enter", 0xFF0D},
        {"Tab", 0xFF09},
        {"Space", 0x0020},
        {"ArrowDown", 0xFF54},
        {"ArrowLeft", 0xFF51},
        {"ArrowRight", 0xFF53},
        {"ArrowUp", 0xFF52},
        {"Backspace", 0xFF08},
        {"Delete", 0xFFFF},
        {"Escape", 0xFF1B},
    }};
    for (const auto& [name, keysym] : kNamed)
        if (key == name) return keysym;
    if (auto cp = first_code_point(text)) return static_cast<std::uint32_t>(*cp);
    return std::nullopt;
}

std::uint8_t rfb_button_bit(MouseButton button) {
    switch (button) {
        case MouseButton::Primary: return 1;
        case MouseButton::Middle: return 2;
        case MouseButton::Secondary: return 4;
        case MouseButton::Other: return 0;
    }
    return 0;
}

std::uint8_t apply_button(std::uint8_t mask, MouseButton button, bool pressed) {
    std::uint8_t bit = rfb_button_bit(button);
    return static_cast<std::uint8_t>(pressed ? (mask | bit) : (mask & ~bit));
}

namespace {

std::optional<std::uint16_t> map_axis(double p, double low, double high, std::uint16_t size) {
    if (size == 0 || !(high > low) || !(p >= low) || !(p < high)) return std::nullopt;
    double v = (p - low) / (high - low) * size;
    v = std::clamp(v, 0.0, static_cast<double>(size - 1));
    return static_cast<std::uint16_t>(v);
}

}  // namespace

std::optional<FramebufferPoint> map_pointer_to_framebuffer(double px, double py, const DrawnRect& drawn,
                                                           std::uint16_t width, std::uint16_t height) {
    auto x = map_axis(px, drawn.left, drawn.right, width);
    auto y = map_axis(py, drawn.top, drawn.bottom, height);
    if (!x || !y) return std::nullopt;
    return FramebufferPoint{*x, *y};
}

}  // namespace remote
