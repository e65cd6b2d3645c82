#include "rfb/back_buffer.h"

#include <algorithm>
#include <cstring>

namespace remote {

void BackBuffer::prepare(Framebuffer& fb, bool rewrites_all) {
    if (!fb.pixels_shared()) return;
    std::shared_ptr<std::vector<std::uint8_t>> next;
    if (spare_ && spare_width_ == fb.width() && spare_height_ == fb.height() && !shared_elsewhere(spare_)) {
        next = std::move(spare_);
        if (!rewrites_all) {
            const auto current = fb.pixels();
            const std::size_t stride = std::size_t{fb.width()} * 4;
            for (std::size_t i = 0; i < changed_count_; ++i) {
                const Area& a = changed_[i];
                for (std::uint32_t y = a.y0; y < a.y1; ++y) {
                    const std::size_t at = y * stride + std::size_t{a.x0} * 4;
                    std::memcpy(next->data() + at, current->data() + at, std::size_t{a.x1 - a.x0} * 4);
                }
            }
        }
    } else if (rewrites_all) {
        next = std::make_shared<std::vector<std::uint8_t>>(fb.pixels()->size());
    } else {
        next = std::make_shared<std::vector<std::uint8_t>>(*fb.pixels());
    }
    spare_ = fb.exchange_pixels(std::move(next));
    spare_width_ = fb.width();
    spare_height_ = fb.height();
    changed_count_ = 0;
}

void BackBuffer::wrote(const Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                       std::uint32_t height) {
    const Area a{std::min<std::uint32_t>(x, fb.width()), std::min<std::uint32_t>(y, fb.height()),
                 std::min<std::uint32_t>(x + width, fb.width()), std::min<std::uint32_t>(y + height, fb.height())};
    if (a.x0 == a.x1 || a.y0 == a.y1) return;
    if (changed_count_ < kMaxAreas) {
        changed_[changed_count_++] = a;
        return;
    }
    Area all = a;
    for (const Area& other : changed_)
        all = {std::min(all.x0, other.x0), std::min(all.y0, other.y0), std::max(all.x1, other.x1),
               std::max(all.y1, other.y1)};
    changed_[0] = all;
    changed_count_ = 1;
}

void BackBuffer::forget() {
    spare_.reset();
    changed_count_ = 0;
}

}  // namespace remote
