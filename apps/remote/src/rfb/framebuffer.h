#pragma once
// The remote desktop image: B, G, R, A pixels (rfb/pixel_word.h) in a shared, copy-on-write
// buffer, stamped with the number of updates applied. Copies share the pixels; a published buffer
// is never written.
#include <cstdint>
#include <memory>
#include <vector>

#include "rfb/pixel_word.h"

namespace remote {

// The largest area the client holds, for the first size and every later one.
inline constexpr std::uint64_t kMaxFramebufferPixels = 16u * 1024u * 1024u;

// Whether another holder shares `p`. The count alone is read without ordering; taking and
// dropping a reference updates it with acquire-release ordering, so whatever another thread did
// with the object before letting go happens before what the caller does next.
template <class T>
bool shared_elsewhere(const std::shared_ptr<T>& p) {
    { const auto probe = p; }
    return p.use_count() > 1;
}

class Framebuffer {
public:
    // All pixels opaque black, generation 0. The area must be within
    // kMaxFramebufferPixels.
    Framebuffer(std::uint16_t width, std::uint16_t height);

    std::uint16_t width() const { return width_; }
    std::uint16_t height() const { return height_; }
    std::uint64_t generation() const { return generation_; }

    // Rows top to bottom, 4 bytes B, G, R, A per pixel, A always 255. Shared and immutable for
    // readers.
    std::shared_ptr<const std::vector<std::uint8_t>> pixels() const { return pixels_; }

    // The packed colour R + G*256 + B*65536 + A*16777216; 0 outside the framebuffer.
    std::uint32_t pixel_at(std::uint16_t x, std::uint16_t y) const;
    // Takes a packed colour, whose A should be 255. Does nothing outside the framebuffer. Makes
    // the buffer unique first.
    void set_pixel(std::uint16_t x, std::uint16_t y, std::uint32_t packed);

    // Copies the pixels when another holder still references them.
    void make_unique();
    // Whether another holder (a picture the UI took) shares the pixels.
    bool pixels_shared() const { return shared_elsewhere(pixels_); }
    // Puts other pixels of the same size in place of these, which are returned.
    std::shared_ptr<std::vector<std::uint8_t>> exchange_pixels(std::shared_ptr<std::vector<std::uint8_t>> pixels);
    // Start of row y for writing; only once the pixels are unshared (make_unique(), or the
    // update's BackBuffer::prepare), y < height().
    std::uint8_t* row_for_writing(std::uint16_t y) { return pixels_->data() + std::size_t{y} * width_ * 4; }
    const std::uint8_t* row(std::uint16_t y) const { return pixels_->data() + std::size_t{y} * width_ * 4; }

    // A new size, within the same limit as the constructor: the top-left part that fits in
    // both keeps its pixels, the rest starts opaque black. Readers of the old pixels keep them.
    void resize(std::uint16_t width, std::uint16_t height);

    void advance_generation() { ++generation_; }
    // Resumes a known count (a restored or test framebuffer).
    void set_generation(std::uint64_t generation) { generation_ = generation; }

private:
    std::shared_ptr<std::vector<std::uint8_t>> pixels_;
    std::uint64_t generation_ = 0;
    std::uint16_t width_ = 0;
    std::uint16_t height_ = 0;
};

// A block of pixel words, row after row, written where it lands inside the framebuffer;
// coordinates past 65535 are outside. Only once the pixels are unshared.
void paint_block(Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                 const std::uint32_t* pixels);

// One pixel word over a block, clipped the same way.
void fill_block(Framebuffer& fb, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                std::uint32_t word);

// A 32-bit value as four little-endian bytes, and back: a pixel word to and from its place.
inline void store_packed_pixel(std::uint8_t* p, std::uint32_t packed) {
    p[0] = static_cast<std::uint8_t>(packed);
    p[1] = static_cast<std::uint8_t>(packed >> 8);
    p[2] = static_cast<std::uint8_t>(packed >> 16);
    p[3] = static_cast<std::uint8_t>(packed >> 24);
}

inline std::uint32_t load_packed_pixel(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

}  // namespace remote
