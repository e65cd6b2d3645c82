#pragma once
// Colours as plain straight (not premultiplied) RGBA bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    // The same colour with its alpha multiplied by `opacity` (0 to 1).
    constexpr Color with_opacity(double opacity) const {
        const double clamped = std::clamp(opacity, 0.0, 1.0);
        return {r, g, b, static_cast<std::uint8_t>(a * clamped + 0.5)};
    }
    bool operator==(const Color&) const = default;
};

constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {r, g, b, 255};
}
constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
}
// 0xRRGGBB.
constexpr Color hex(std::uint32_t rrggbb) {
    return {static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
            static_cast<std::uint8_t>(rrggbb), 255};
}

}  // namespace host
