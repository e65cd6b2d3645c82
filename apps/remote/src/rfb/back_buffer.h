#pragma once
// The worker's second picture: the one before the current. While the UI holds the current
// picture, the next update is written into this one instead of a fresh copy, after bringing
// over only the areas changed since the two parted, less what the update's first rectangle
// paints anyway (a scroll's CopyRect reads from the current picture straight into this one).
#include <cstdint>
#include <memory>
#include <vector>

#include "rfb/changed_area.h"
#include "rfb/framebuffer.h"

namespace remote {

// `width` x `height` at (x, y), clipped to the framebuffer.
PixelArea clipped_area(const Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height);

class BackBuffer {
public:
    // Before an update writes its first pixel: afterwards `fb` may be written. `painted` is an
    // area the update's first rectangle paints whatever was there, so it is not brought over.
    // When the update goes into another buffer, returns the picture as it was before the
    // update (same size), unchanged while the update lasts; null when `fb` is written in place.
    const std::uint8_t* prepare(Framebuffer& fb, PixelArea painted);
    // An area that the update being applied wrote.
    void wrote(PixelArea area);
    // The framebuffer changed size and the kept picture no longer fits, or it is not worth
    // its memory.
    void forget();
    bool holds_spare() const { return spare_ != nullptr; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> spare_;
    std::uint16_t spare_width_ = 0;
    std::uint16_t spare_height_ = 0;
    // Where the framebuffer's pixels may differ from the spare's.
    ChangedArea changed_;
};

}  // namespace remote
