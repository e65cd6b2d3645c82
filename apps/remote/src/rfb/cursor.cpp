/*
 * Reads a Cursor rectangle's body (pixels, then a bitmask) in one block and decodes the pixels the
 * mask keeps into premultiplied RGBA rows. The sides are checked before the block is read, so the
 * scratch buffer never grows past 128 × 128 pixels plus the mask.
 */
#include "rfb/cursor.h"

#include <algorithm>
#include <string>

#include "rfb/framebuffer.h"

namespace remote {

Result<CursorImage> read_cursor(ByteReader& in, const PixelFormat& format, std::uint16_t x, std::uint16_t y,
                                std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t>& scratch) {
    // A zero side does not excuse an oversize one: 200 × 0 is still refused.
    if (width > kMaxCursorSide || height > kMaxCursorSide)
        return fail("RFB cursor " + std::to_string(width) + "x" + std::to_string(height) + " is larger than " +
                    std::to_string(kMaxCursorSide) + "x" + std::to_string(kMaxCursorSide));
    // Either side 0 sends no bytes at all.
    if (width == 0 || height == 0) return CursorImage{};
    const unsigned bpp = bytes_per_pixel(format);
    if (bpp < 1 || bpp > 4) return fail("invalid RFB pixel format");

    const std::size_t pixel_bytes = std::size_t{width} * height * bpp;
    const std::size_t mask_row = (std::size_t{width} + 7) / 8;
    // The block holds the pixels followed by the mask. For width 10, each mask row takes 2 bytes.
    auto block = in.read_block(pixel_bytes + mask_row * height, scratch);
    if (!block) return std::move(block).take_error();
    const std::uint8_t* pixels = *block;
    const std::uint8_t* mask = *block + pixel_bytes;

    // The hotspot is clamped into the image. For example, x 200 on a 32-wide cursor becomes 31.
    CursorImage cursor{width, height, std::min<std::uint16_t>(x, width - 1), std::min<std::uint16_t>(y, height - 1),
                       std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
    for (std::size_t row = 0; row < height; ++row) {
        for (std::size_t col = 0; col < width; ++col) {
            // For column 10, the bit is in byte 1 of the row, under mask 0x80 >> 2 = 0x20. Pixels
            // whose bit is clear stay all zero.
            if (!(mask[row * mask_row + col / 8] & (0x80 >> (col % 8)))) continue;
            const std::size_t i = row * width + col;
            store_packed_pixel(&cursor.rgba[i * 4], decode_pixel(format, pixels + i * bpp));
        }
    }
    return cursor;
}

}  // namespace remote
