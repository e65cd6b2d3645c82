/*
 * Converts PixelFormat to and from its 16-byte wire form, and turns wire pixels into pixel words.
 * The pixel's bytes are first joined into one number according to its byte order. Each channel is
 * then pulled out with its shift and max and scaled to 0 to 255. decode_pixel reuses
 * decode_pixel_word and swaps red and blue to give the packed colour.
 */
#include "rfb/pixel_format.h"

#include "rfb/pixel_word.h"

namespace remote {

PixelFormat client_pixel_format() {
    PixelFormat f;
    f.bits_per_pixel = 32;
    f.depth = 24;
    f.big_endian = false;
    f.true_colour = true;
    f.red_max = f.green_max = f.blue_max = 255;
    f.red_shift = 16;
    f.green_shift = 8;
    f.blue_shift = 0;
    return f;
}

std::array<std::uint8_t, kPixelFormatWireSize> encode_pixel_format(const PixelFormat& f) {
    auto hi = [](std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); };
    auto lo = [](std::uint16_t v) { return static_cast<std::uint8_t>(v); };
    // Wire layout: bits, depth, two flags, three big-endian 16-bit maxima, three shifts and three
    // zero padding bytes.
    return {f.bits_per_pixel,
            f.depth,
            std::uint8_t{f.big_endian},
            std::uint8_t{f.true_colour},
            hi(f.red_max),
            lo(f.red_max),
            hi(f.green_max),
            lo(f.green_max),
            hi(f.blue_max),
            lo(f.blue_max),
            f.red_shift,
            f.green_shift,
            f.blue_shift,
            0,
            0,
            0};
}

// Reads the first 13 bytes and ignores the three padding bytes after them.
PixelFormat parse_pixel_format(const std::uint8_t* w) {
    auto u16 = [&](int i) { return static_cast<std::uint16_t>((w[i] << 8) | w[i + 1]); };
    PixelFormat f;
    f.bits_per_pixel = w[0];
    f.depth = w[1];
    f.big_endian = w[2] != 0;
    f.true_colour = w[3] != 0;
    f.red_max = u16(4);
    f.green_max = u16(6);
    f.blue_max = u16(8);
    f.red_shift = w[10];
    f.green_shift = w[11];
    f.blue_shift = w[12];
    return f;
}

unsigned bytes_per_pixel(const PixelFormat& format) {
    // Rounds up to whole bytes: 24 bits give 3 and 15 bits give 2.
    return (format.bits_per_pixel + 7u) / 8u;
}

namespace {

std::uint32_t channel(std::uint32_t v, std::uint16_t max, std::uint8_t shift) {
    // A zero max gives a zero channel rather than a division by zero.
    if (max == 0) return 0;
    // Shifting a 32-bit value by 32 or more is undefined in C++, so such shifts give 0.
    std::uint32_t c = (shift >= 32 ? 0 : v >> shift) & max;
    // Scales to 0 to 255 with rounding: with max 31, c 16 gives (4080 + 15) / 31 = 132.
    return (c * 255u + max / 2u) / max;
}

}  // namespace

std::uint32_t decode_pixel_word(const PixelFormat& format, const std::uint8_t* bytes) {
    unsigned n = bytes_per_pixel(format);
    // The word has 32 bits, so bytes past the fourth are never read.
    if (n > 4) n = 4;
    std::uint32_t v = 0;
    if (format.big_endian) {
        for (unsigned i = 0; i < n; ++i) v = (v << 8) | bytes[i];
    } else {
        for (unsigned i = 0; i < n; ++i) v |= std::uint32_t{bytes[i]} << (8 * i);
    }
    std::uint32_t r = channel(v, format.red_max, format.red_shift);
    std::uint32_t g = channel(v, format.green_max, format.green_shift);
    std::uint32_t b = channel(v, format.blue_max, format.blue_shift);
    // Alpha is always set to 255.
    return b | (g << 8) | (r << 16) | 0xFF000000u;
}

std::uint32_t decode_pixel(const PixelFormat& format, const std::uint8_t* bytes) {
    return colour_of_pixel_word(decode_pixel_word(format, bytes));
}

}  // namespace remote
