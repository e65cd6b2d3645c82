/*
 * Decodes one Hextile rectangle body by walking it in 16x16 tiles, top row first and left to
 * right, each tile opened by a byte of subencoding flags. A raw tile is read whole and painted.
 * Any other tile is filled with its background colour, drawn over with its subrectangles and then
 * painted with paint_block. Background and foreground carry from tile to tile within one call and
 * start empty on each call, so a tile may leave them out only when an earlier tile of the same
 * rectangle set them.
 */
#include "rfb/hextile.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace remote {

namespace {

constexpr unsigned kSide = 16;
constexpr std::uint8_t kRawTile = 1;
constexpr std::uint8_t kBackground = 2;
constexpr std::uint8_t kForeground = 4;
constexpr std::uint8_t kAnySubrects = 8;
constexpr std::uint8_t kSubrectsColoured = 16;
// The five flag bits above add up to 31, so a mask with any other bit set is rejected.
constexpr std::uint8_t kKnownBits = 31;

}  // namespace

Status read_hextile(ByteReader& in, Framebuffer& fb, const PixelFormat& format, std::uint16_t x, std::uint16_t y,
                    std::uint16_t width, std::uint16_t height) {
    // Multiplied in 64 bits so the product cannot wrap: 65535 x 65535 is about 4.3 billion pixels
    // and fails against the limit.
    if (std::uint64_t{width} * height > kMaxHextileRectanglePixels) return fail("Hextile rectangle is too large");
    const unsigned bpp = bytes_per_pixel(format);
    // Holds one tile as tw x th words with a row stride of tw, so an edge tile uses only the front
    // of the array.
    std::array<std::uint32_t, kSide * kSide> tile{};
    // The largest piece read at once: 255 coloured subrectangles of up to 4 + 2 bytes.
    std::array<std::uint8_t, 255 * 6> wire{};
    std::optional<std::uint32_t> background;
    std::optional<std::uint32_t> foreground;
    // Reads one wire pixel into the front of `wire`, which the subrectangle records overwrite
    // afterwards.
    auto read_pixel = [&]() -> Result<std::uint32_t> {
        if (auto s = in.read_exact({wire.data(), bpp}); !s) return std::move(s).take_error();
        return decode_pixel_word(format, wire.data());
    };

    for (std::uint32_t ty = 0; ty < height; ty += kSide) {
        // Edge tiles are cut short: a height of 40 gives tile rows of 16, 16 and 8.
        const unsigned th = std::min<std::uint32_t>(kSide, height - ty);
        for (std::uint32_t tx = 0; tx < width; tx += kSide) {
            const unsigned tw = std::min<std::uint32_t>(kSide, width - tx);
            auto mask = in.read_u8();
            if (!mask) return std::move(mask).take_error();
            if (*mask & ~kKnownBits) return fail("Hextile tile has invalid subencoding " + std::to_string(*mask));
            if (*mask & kRawTile) {
                // A raw tile is tw*th pixels of bpp bytes, for example 1024 bytes for a full tile
                // at 4 bytes per pixel. The other flag bits of the mask are ignored.
                if (auto s = in.read_exact({wire.data(), std::size_t{tw} * th * bpp}); !s) return s;
                for (unsigned i = 0; i < tw * th; ++i) tile[i] = decode_pixel_word(format, wire.data() + i * bpp);
                paint_block(fb, x + tx, y + ty, tw, th, tile.data());
                continue;
            }
            if (*mask & kBackground) {
                auto p = read_pixel();
                if (!p) return std::move(p).take_error();
                background = *p;
            }
            // Without the flag a tile reuses the last background set, so the first tile of a
            // rectangle must carry one.
            if (!background) return fail("Hextile tile has no background colour");
            if (*mask & kForeground) {
                auto p = read_pixel();
                if (!p) return std::move(p).take_error();
                foreground = *p;
            }
            std::fill_n(tile.begin(), tw * th, *background);
            if (*mask & kAnySubrects) {
                auto count = in.read_u8();
                if (!count) return std::move(count).take_error();
                const bool coloured = *mask & kSubrectsColoured;
                if (!coloured && !foreground) return fail("Hextile subrectangles have no foreground colour");
                // A coloured record is a pixel followed by position and size, for example 6 bytes
                // at 4 bytes per pixel. A plain record holds only the 2 bytes of position and
                // size.
                const std::size_t record = (coloured ? bpp : 0) + 2;
                if (auto s = in.read_exact({wire.data(), *count * record}); !s) return s;
                for (unsigned k = 0; k < *count; ++k) {
                    const std::uint8_t* p = wire.data() + k * record;
                    const std::uint32_t colour = coloured ? decode_pixel_word(format, p) : *foreground;
                    const std::uint8_t xy = p[record - 2], wh = p[record - 1];
                    // Each nibble is one value, and sizes are stored minus one: xy 0x3A gives sx 3
                    // and sy 10, and wh 0x21 gives sw 3 and sh 2.
                    const unsigned sx = xy >> 4, sy = xy & 15, sw = (wh >> 4) + 1u, sh = (wh & 15) + 1u;
                    // For example, with tw 8, sx 6 and sw 3 reach column 9 and the tile is
                    // rejected.
                    if (sx + sw > tw || sy + sh > th) return fail("Hextile subrectangle passes the end of its tile");
                    for (unsigned row = sy; row < sy + sh; ++row) std::fill_n(tile.begin() + row * tw + sx, sw, colour);
                }
            }
            paint_block(fb, x + tx, y + ty, tw, th, tile.data());
        }
    }
    return {};
}

}  // namespace remote
