#pragma once
// The Cursor pseudo-rectangle: the shape the client draws for the server's pointer.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"

namespace remote {

// Pointer shapes are 16 to 64 pixels a side, twice that on high-density screens; anything
// larger is refused before its bytes are read.
inline constexpr std::uint16_t kMaxCursorSide = 128;

// Rows top to bottom, 4 bytes R, G, B, A per pixel, premultiplied: the mask makes alpha 0 or
// 255, and a masked-out pixel is all zero. An empty image means: draw no cursor.
struct CursorImage {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Inside the image: a hotspot the server put outside is moved to the nearest edge.
    std::uint16_t hotspot_x = 0;
    std::uint16_t hotspot_y = 0;
    std::vector<std::uint8_t> rgba;
    bool empty() const { return rgba.empty(); }
    bool operator==(const CursorImage&) const = default;
};

// The body of a Cursor rectangle whose header was x, y (the hotspot), width, height: the
// pixels in `format`, then a bitmask of (width + 7) / 8 bytes a row, most significant bit
// first. `scratch` holds the wire bytes when the stream cannot lend them.
Result<CursorImage> read_cursor(ByteReader& in, const PixelFormat& format, std::uint16_t x, std::uint16_t y,
                                std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t>& scratch);

}  // namespace remote
