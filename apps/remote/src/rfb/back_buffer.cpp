/*
 * Double-buffers the framebuffer while the UI holds the current picture. prepare must run before
 * an update writes its first pixel, and wrote must then be called for each area the update writes,
 * because changed_ gathers where the new picture differs from the one kept as spare. On the next
 * prepare, the reused spare gets only those areas copied in from the current picture, minus the
 * area the update's first rectangle is about to paint. Then the buffers swap and the old current
 * picture becomes the spare.
 */
#include "rfb/back_buffer.h"

#include <algorithm>
#include <cstring>

namespace remote {

namespace {

// Both buffers share one stride, so a row's offset is the same in each. Each row copies (x1 − x0)
// × 4 bytes.
void copy_area(std::uint8_t* to, const std::uint8_t* from, std::size_t stride, const PixelArea& a) {
    if (a.empty()) return;
    for (std::uint32_t y = a.y0; y < a.y1; ++y) {
        const std::size_t at = y * stride + std::size_t{a.x0} * 4;
        std::memcpy(to + at, from + at, std::size_t{a.x1 - a.x0} * 4);
    }
}

// Copies `a` without the part inside `hole`: the bands above and below it, and beside it.
void copy_area_around(std::uint8_t* to, const std::uint8_t* from, std::size_t stride, const PixelArea& a,
                      const PixelArea& hole) {
    // Clamping the hole to `a` lets a hole that reaches past `a` still leave the right four bands.
    const PixelArea overlap{std::max(a.x0, hole.x0), std::max(a.y0, hole.y0), std::min(a.x1, hole.x1),
                            std::min(a.y1, hole.y1)};
    if (overlap.empty()) return copy_area(to, from, stride, a);
    // For a = (0,0,10,10) and hole (2,3,5,6), the bands are rows 0–3 full width, rows 6–10 full
    // width, then columns 0–2 and 5–10 of rows 3–6.
    copy_area(to, from, stride, {a.x0, a.y0, a.x1, overlap.y0});
    copy_area(to, from, stride, {a.x0, overlap.y1, a.x1, a.y1});
    copy_area(to, from, stride, {a.x0, overlap.y0, overlap.x0, overlap.y1});
    copy_area(to, from, stride, {overlap.x1, overlap.y0, a.x1, overlap.y1});
}

}  // namespace

// Each edge is clamped to the framebuffer. For example, on an 800-wide framebuffer, x 790 with
// width 20 gives columns 790 to 800.
PixelArea clipped_area(const Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height) {
    return {std::min<std::uint32_t>(x, fb.width()), std::min<std::uint32_t>(y, fb.height()),
            std::min<std::uint32_t>(x + width, fb.width()), std::min<std::uint32_t>(y + height, fb.height())};
}

// When the framebuffer's pixels are not shared, nobody else reads them, so the update writes in
// place.
const std::uint8_t* BackBuffer::prepare(Framebuffer& fb, PixelArea painted) {
    if (!fb.pixels_shared()) return nullptr;
    const std::size_t stride = std::size_t{fb.width()} * 4;
    const auto current = fb.pixels();
    std::shared_ptr<std::vector<std::uint8_t>> next;
    // The spare is reused only if it has the same size and shared_elsewhere reports that no one
    // else holds it. Otherwise a fresh buffer receives the whole picture, minus the painted area.
    if (spare_ && spare_width_ == fb.width() && spare_height_ == fb.height() && !shared_elsewhere(spare_)) {
        next = std::move(spare_);
        for (const PixelArea& area : changed_.areas())
            copy_area_around(next->data(), current->data(), stride, area, painted);
    } else {
        next = std::make_shared<std::vector<std::uint8_t>>(current->size());
        copy_area_around(next->data(), current->data(), stride, {0, 0, fb.width(), fb.height()}, painted);
    }
    // The picture being replaced becomes the spare, and its data is the pointer returned, which
    // stays unchanged until the next prepare or forget.
    spare_ = fb.exchange_pixels(std::move(next));
    spare_width_ = fb.width();
    spare_height_ = fb.height();
    // The spare now matches the framebuffer except in `painted`, and wrote adds each area the
    // update writes from here on.
    changed_.clear();
    return spare_->data();
}

void BackBuffer::wrote(PixelArea a) {
    changed_.add(a);
}

void BackBuffer::forget() {
    spare_.reset();
    changed_.clear();
}

}  // namespace remote
