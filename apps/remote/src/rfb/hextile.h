#pragma once
// Hextile rectangles: 16x16 tiles, each raw or a background with small subrectangles, the
// colours carried from tile to tile within the rectangle.
#include <cstdint>

#include "core/result.h"
#include "rfb/framebuffer.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"

namespace remote {

// The area one rectangle may cover: a tile of one byte paints 256 pixels, so this bounds the
// work a few bytes can ask for.
inline constexpr std::uint64_t kMaxHextileRectanglePixels = 16u * 1024u * 1024u;

// One Hextile rectangle body (its header already read), painted where it lands in
// `framebuffer`, which must already be unique.
Status read_hextile(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format, std::uint16_t x,
                    std::uint16_t y, std::uint16_t width, std::uint16_t height);

}  // namespace remote
