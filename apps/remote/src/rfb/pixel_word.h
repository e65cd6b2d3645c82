#pragma once
// The framebuffer's pixel word and the packed colour tests and the cursor read.
//
// The framebuffer keeps each pixel as the bytes B, G, R, A (A always 255), the order a
// little-endian 32-bit window surface holds and the wire order of the client's own pixel format,
// so such pixels arrive without reordering. Decoders work in the pixel word, those four bytes
// read as a little-endian number: B + G*256 + R*65536 + A*16777216. The packed colour is
// R + G*256 + B*65536 + A*16777216, as Framebuffer::pixel_at and decode_pixel give it.
#include <cstdint>

namespace remote {

// Opaque black, the colour of pixels no update has painted.
inline constexpr std::uint32_t kBlackPixelWord = 0xFF000000u;

// Swapping red and blue turns either form into the other.
constexpr std::uint32_t swap_red_blue(std::uint32_t v) {
    return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}
constexpr std::uint32_t pixel_word_of_colour(std::uint32_t packed) {
    return swap_red_blue(packed);
}
constexpr std::uint32_t colour_of_pixel_word(std::uint32_t word) {
    return swap_red_blue(word);
}

}  // namespace remote
