/*
 * Implements the framebuffer's pixel storage and the block writers. Pixels live in a shared
 * vector, 4 bytes each; reads go through row() and writes through row_for_writing(). Of the
 * writers, only set_pixel calls make_unique itself; paint_block and fill_block leave unsharing to
 * their caller. resize builds a fresh buffer instead of editing the old one, so holders of the old
 * pixels keep them unchanged.
 */
#include "rfb/framebuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/invariant.h"

namespace remote {

namespace {

// Every pixel gets kBlackPixelWord; an area of 0 gives an empty vector.
std::shared_ptr<std::vector<std::uint8_t>> black_pixels(std::uint16_t width, std::uint16_t height) {
    const std::size_t count = std::size_t{width} * height;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(count * 4);
    std::uint8_t* p = pixels->data();
    for (std::size_t i = 0; i < count; ++i) store_packed_pixel(p + 4 * i, kBlackPixelWord);
    return pixels;
}

}  // namespace

Framebuffer::Framebuffer(std::uint16_t width, std::uint16_t height) : width_(width), height_(height) {
    invariant(std::uint64_t{width} * height <= kMaxFramebufferPixels,
              "framebuffer area is within the 16 megapixel limit");
    pixels_ = black_pixels(width, height);
}

std::uint32_t Framebuffer::pixel_at(std::uint16_t x, std::uint16_t y) const {
    // A coordinate outside reads as 0, unlike any stored pixel, whose A is 255.
    if (x >= width_ || y >= height_) return 0;
    return colour_of_pixel_word(load_packed_pixel(row(y) + std::size_t{x} * 4));
}

void Framebuffer::set_pixel(std::uint16_t x, std::uint16_t y, std::uint32_t packed) {
    if (x >= width_ || y >= height_) return;
    make_unique();
    store_packed_pixel(row_for_writing(y) + std::size_t{x} * 4, pixel_word_of_colour(packed));
}

void Framebuffer::resize(std::uint16_t width, std::uint16_t height) {
    // The same size returns before allocating, keeping the current buffer and its sharing.
    if (width == width_ && height == height_) return;
    invariant(std::uint64_t{width} * height <= kMaxFramebufferPixels,
              "framebuffer area is within the 16 megapixel limit");
    auto resized = black_pixels(width, height);
    // Copies only the overlap: shrinking 800x600 to 640x480 keeps 640 * 4 = 2560 bytes from each
    // of the first 480 rows.
    const std::size_t kept_bytes = std::size_t{std::min(width, width_)} * 4;
    const std::uint16_t kept_rows = std::min(height, height_);
    for (std::uint16_t y = 0; y < kept_rows; ++y)
        std::memcpy(resized->data() + std::size_t{y} * width * 4, row(y), kept_bytes);
    pixels_ = std::move(resized);
    width_ = width;
    height_ = height;
}

void Framebuffer::make_unique() {
    // Copies only when another holder has a reference; otherwise writes go in place.
    if (pixels_shared()) pixels_ = std::make_shared<std::vector<std::uint8_t>>(*pixels_);
}

std::shared_ptr<std::vector<std::uint8_t>> Framebuffer::exchange_pixels(
    std::shared_ptr<std::vector<std::uint8_t>> pixels) {
    // Equal sizes keep the row arithmetic inside the new buffer.
    invariant(pixels && pixels->size() == pixels_->size(), "exchanged pixels have the framebuffer's size");
    return std::exchange(pixels_, std::move(pixels));
}

void paint_block(Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 const std::uint32_t* pixels) {
    if (x >= fb.width() || y >= fb.height()) return;
    // Clipped in 32-bit arithmetic: x 100 and width 50 on a 120-wide framebuffer give vis_w 20,
    // while source rows still advance by the full width.
    const std::uint32_t vis_w = std::min<std::uint32_t>(width, fb.width() - x);
    const std::uint32_t vis_h = std::min<std::uint32_t>(height, fb.height() - y);
    for (std::uint32_t row = 0; row < vis_h; ++row) {
        std::uint8_t* dst = fb.row_for_writing(static_cast<std::uint16_t>(y + row)) + std::size_t{x} * 4;
        const std::uint32_t* src = pixels + std::size_t{row} * width;
        // On a little-endian machine a uint32 in memory already has store_packed_pixel's byte
        // order, so each row is one memcpy.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(dst, src, std::size_t{vis_w} * 4);
        } else {
            for (std::uint32_t c = 0; c < vis_w; ++c) store_packed_pixel(dst + 4 * c, src[c]);
        }
    }
}

void fill_block(Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                std::uint32_t word) {
    if (x >= fb.width() || y >= fb.height()) return;
    const std::uint32_t vis_w = std::min<std::uint32_t>(width, fb.width() - x);
    const std::uint32_t vis_h = std::min<std::uint32_t>(height, fb.height() - y);
    // Returns on a zero-sized block before row y is touched.
    if (vis_w == 0 || vis_h == 0) return;
    std::uint8_t* first = fb.row_for_writing(static_cast<std::uint16_t>(y)) + std::size_t{x} * 4;
    // Fills the first visible row pixel by pixel, then copies it into each later row.
    for (std::uint32_t c = 0; c < vis_w; ++c) store_packed_pixel(first + 4 * c, word);
    for (std::uint32_t row = 1; row < vis_h; ++row)
        std::memcpy(fb.row_for_writing(static_cast<std::uint16_t>(y + row)) + std::size_t{x} * 4, first,
                    std::size_t{vis_w} * 4);
}

}  // namespace remote
