/*
 * Folds route input into DemoInputState and paints it into one RGBA buffer that render fully
 * repaints on each call: a gradient, a sweeping band, 16 key cells showing the low bits of
 * last_key, and a cursor square. Alpha bytes are set to 255 once in the constructor and are never
 * written again, because fill and the gradient touch only red, green and blue. render returns a
 * span over the member buffer, whose contents change on the next render.
 */
#include "host/routes/demo_surface.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace host {

void DemoInputState::apply(const DeviceInput& input) {
    std::visit(
        [this](const auto& i) {
            using I = std::decay_t<decltype(i)>;
            if constexpr (std::is_same_v<I, DeviceInput::PointerMove>) {
                // Whatever arrives over a route is untrusted; a NaN would poison the cast below.
                if (std::isfinite(i.x) && std::isfinite(i.y)) pointer = i;
            } else if constexpr (std::is_same_v<I, DeviceInput::Button>) {
                // Other button codes leave the state unchanged.
                if (i.code == kButtonLeft) left = i.pressed;
                if (i.code == kButtonRight) right = i.pressed;
                if (i.code == kButtonMiddle) middle = i.pressed;
            } else if constexpr (std::is_same_v<I, DeviceInput::Key>) {
                // Releases do not clear last_key, so the cells keep showing the last pressed key
                // until another key is pressed.
                if (i.pressed) last_key = i.code;
            } else {
                // Engage is the only remaining alternative; it is only counted.
                ++engage_count;
            }
        },
        input.body);
}

DemoSurface::DemoSurface(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), rgba_(std::size_t{width} * height * 4, 255) {}

std::uint32_t DemoSurface::key_cell_center_x(int bit) const {
    // Width 640 puts bit 0's center at 640 / 32 = 20 and bit 15's at 31 * 640 / 32 = 620.
    return static_cast<std::uint32_t>((2 * bit + 1) * width_ / (2 * kDemoKeyCells));
}

std::uint32_t DemoSurface::key_cell_height() const {
    // One eighth of the height, at least 8 rows: 360 rows give 45.
    return std::max<std::uint32_t>(height_ / 8, 8);
}

std::uint32_t DemoSurface::key_cell_center_y() const {
    return height_ - key_cell_height() / 2;
}

void DemoSurface::fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t r,
                       std::uint8_t g, std::uint8_t b) {
    // Only the right and bottom edges are clamped; callers must pass x0 and y0 inside the surface.
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    for (std::uint32_t y = y0; y < y1; ++y) {
        std::uint8_t* p = rgba_.data() + (std::size_t{y} * width_ + x0) * 4;
        for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

std::span<const std::uint8_t> DemoSurface::render(std::uint64_t frame_number, const DemoInputState& input) {
    // A slowly drifting dark gradient with a band sweeping across: visibly alive, never bright.
    const auto drift = static_cast<std::uint32_t>(frame_number % 64);
    for (std::uint32_t y = 0; y < height_; ++y) {
        std::uint8_t* p = rgba_.data() + std::size_t{y} * width_ * 4;
        // Green runs from 40 at the top toward 100 at the bottom.
        const auto g = static_cast<std::uint8_t>(40 + y * 60 / height_);
        for (std::uint32_t x = 0; x < width_; ++x, p += 4) {
            p[0] = static_cast<std::uint8_t>(30 + x * 60 / width_);
            p[1] = g;
            p[2] = static_cast<std::uint8_t>(70 + drift);
        }
    }
    const std::uint32_t band = std::max<std::uint32_t>(width_ / 12, 2);
    // The band moves 4 pixels per frame and wraps; near the right edge fill clamps it rather than
    // wrapping its remainder.
    const auto band_x = static_cast<std::uint32_t>((frame_number * 4) % width_);
    fill(band_x, 0, band_x + band, height_, 70, 90, 150);

    const std::uint32_t cell_top = height_ - key_cell_height();
    for (int bit = 0; bit < kDemoKeyCells; ++bit) {
        // Cells split the width evenly: at width 640, bit 3 covers x 120 to 159.
        const auto x0 = static_cast<std::uint32_t>(bit * width_ / kDemoKeyCells);
        const auto x1 = static_cast<std::uint32_t>((bit + 1) * width_ / kDemoKeyCells);
        // Bit 0 is the leftmost cell; KeyA, code 30 (binary 11110), lights cells 1 through 4.
        const bool lit = ((input.last_key >> bit) & 1u) != 0;
        if (lit) {
            fill(x0, cell_top, x1, height_, 250, 210, 40);
        } else {
            fill(x0, cell_top, x1, height_, 20, 20, 20);
        }
    }

    if (input.pointer) {
        const std::uint32_t half = std::max<std::uint32_t>(width_ / 64, 4);
        // Clamping keeps the cursor on the surface even for coordinates beyond the announced size;
        // apply already rejected NaN and infinities.
        const double px = std::clamp(input.pointer->x, 0.0, static_cast<double>(width_ - 1));
        const double py = std::clamp(input.pointer->y, 0.0, static_cast<double>(height_ - 1));
        const auto cx = static_cast<std::uint32_t>(px);
        const auto cy = static_cast<std::uint32_t>(py);
        // Avoids unsigned wrap-around near the top and left edges.
        const std::uint32_t x0 = cx > half ? cx - half : 0;
        const std::uint32_t y0 = cy > half ? cy - half : 0;
        std::uint8_t r = 255, g = 255, b = 255;
        // Left wins over right, and right over middle; left leaves only red high.
        if (input.left) {
            g = b = 40;
        } else if (input.right) {
            r = b = 40;
        } else if (input.middle) {
            r = g = 40;
        }
        // The square is 2 * half + 1 pixels across, 21 at width 640, and fill cuts it at the right
        // and bottom edges.
        fill(x0, y0, cx + half + 1, cy + half + 1, r, g, b);
    }
    return rgba_;
}

}  // namespace host
