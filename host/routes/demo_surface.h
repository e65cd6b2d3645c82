#pragma once
// The demo device's animated workspace, drawn in plain RGBA. It shows what input reached it:
// a cursor square at the pointer (white, or red/green/blue while the left/right/middle button
// is held) and the last pressed key's code as lit cells along the bottom edge (bit 0 on the
// left). Everything else stays dark so the cursor and lit cells stand out after compression.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/routes/device_input.h"

namespace host {

struct DemoInputState {
    std::optional<DeviceInput::PointerMove> pointer;
    bool left = false;
    bool right = false;
    bool middle = false;
    std::uint32_t last_key = 0;
    std::uint32_t engage_count = 0;

    void apply(const DeviceInput& input);
};

inline constexpr int kDemoKeyCells = 16;

class DemoSurface {
public:
    DemoSurface(std::uint32_t width, std::uint32_t height);

    std::span<const std::uint8_t> render(std::uint64_t frame_number, const DemoInputState& input);

    // Where the key cells sit, for whoever reads the picture back.
    std::uint32_t key_cell_center_x(int bit) const;
    std::uint32_t key_cell_center_y() const;

private:
    std::uint32_t key_cell_height() const;
    void fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t r, std::uint8_t g,
              std::uint8_t b);

    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> rgba_;
};

}  // namespace host
