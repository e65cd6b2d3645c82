#pragma once
// The RFB pixel format and the conversion of wire pixels into pixel words and packed colours
// (rfb/pixel_word.h).
#include <array>
#include <cstdint>

namespace remote {

struct PixelFormat {
    std::uint8_t bits_per_pixel = 0;
    std::uint8_t depth = 0;
    bool big_endian = false;
    bool true_colour = false;
    std::uint16_t red_max = 0;
    std::uint16_t green_max = 0;
    std::uint16_t blue_max = 0;
    std::uint8_t red_shift = 0;
    std::uint8_t green_shift = 0;
    std::uint8_t blue_shift = 0;

    bool operator==(const PixelFormat&) const = default;
};

inline constexpr std::size_t kPixelFormatWireSize = 16;

// The format the client always asks for: 32 bits, depth 24, little-endian, 8-bit channels with
// red at bit 16, green at 8, blue at 0. Its wire pixel is the bytes B, G, R, unused.
PixelFormat client_pixel_format();

std::array<std::uint8_t, kPixelFormatWireSize> encode_pixel_format(const PixelFormat& format);
PixelFormat parse_pixel_format(const std::uint8_t* wire);

// (bits_per_pixel + 7) / 8; the decoders accept 1 to 4.
unsigned bytes_per_pixel(const PixelFormat& format);

// One wire pixel (bytes_per_pixel bytes) as the framebuffer's word B + G*256 + R*65536 + 255*16777216.
std::uint32_t decode_pixel_word(const PixelFormat& format, const std::uint8_t* bytes);
// The same pixel as the packed colour R + G*256 + B*65536 + 255*16777216.
std::uint32_t decode_pixel(const PixelFormat& format, const std::uint8_t* bytes);

}  // namespace remote
