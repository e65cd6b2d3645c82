#pragma once
// The worker's second picture: the one before the current. While the UI holds the current
// picture, the next update is written into this one instead of a fresh copy, after bringing
// over only the areas changed since the two parted.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "rfb/framebuffer.h"

namespace remote {

class BackBuffer {
public:
    // Before an update writes its first pixel: afterwards `fb` may be written. `rewrites_all`
    // says the update's first rectangle paints every pixel, so nothing needs bringing over.
    void prepare(Framebuffer& fb, bool rewrites_all);
    // An area (clipped to `fb`) that the update being applied wrote.
    void wrote(const Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // The framebuffer changed size; the kept picture no longer fits.
    void forget();

private:
    struct Area {
        std::uint32_t x0, y0, x1, y1;
    };
    // More areas than this are merged into the one that bounds them all.
    static constexpr std::size_t kMaxAreas = 32;

    std::shared_ptr<std::vector<std::uint8_t>> spare_;
    std::uint16_t spare_width_ = 0;
    std::uint16_t spare_height_ = 0;
    // Where the framebuffer's pixels may differ from the spare's.
    std::array<Area, kMaxAreas> changed_{};
    std::size_t changed_count_ = 0;
};

}  // namespace remote
