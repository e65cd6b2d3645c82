#include "rfb/framebuffer.h"

#include "core/invariant.h"

namespace remote {

Framebuffer::Framebuffer(std::uint16_t width, std::uint16_t height) : width_(width), height_(height) {
    invariant(std::uint64_t{width} * height <= 16u * 1024u * 1024u,
              "framebuffer area is within the 16 megapixel limit");
    pixels_ = std::make_shared<std::vector<std::uint8_t>>(std::size_t{width} * height * 4, 0);
}

std::uint32_t Framebuffer::pixel_at(std::uint16_t x, std::uint16_t y) const {
    if (x >= width_ || y >= height_) return 0;
    return load_packed_pixel(row(y) + std::size_t{x} * 4);
}

void Framebuffer::set_pixel(std::uint16_t x, std::uint16_t y, std::uint32_t packed) {
    if (x >= width_ || y >= height_) return;
    make_unique();
    store_packed_pixel(row_for_writing(y) + std::size_t{x} * 4, packed);
}

void Framebuffer::make_unique() {
    if (pixels_.use_count() > 1) pixels_ = std::make_shared<std::vector<std::uint8_t>>(*pixels_);
}

}  // namespace remote
