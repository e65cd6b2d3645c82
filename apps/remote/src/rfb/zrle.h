#pragma once
// ZRLE rectangles: 64x64 tiles, palette and run-length coded, inside one zlib stream that
// runs on from rectangle to rectangle for the whole connection. Tiles are inflated in pieces
// through fixed buffers, so no buffer grows with what the server announces.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.h"
#include "rfb/framebuffer.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"

namespace remote {

// The zlib bytes one rectangle may announce.
inline constexpr std::uint32_t kMaxZrleCompressedBytes = 64u * 1024u * 1024u;
// The area one rectangle may cover, which bounds the inflated bytes its tiles may need.
inline constexpr std::uint64_t kMaxZrleRectanglePixels = 16u * 1024u * 1024u;
inline constexpr unsigned kZrleTileSide = 64;

// The connection's inflater and tile memory; one per connection, kept across updates.
class ZrleState {
public:
    ZrleState();
    ~ZrleState();
    ZrleState(ZrleState&&) noexcept;
    ZrleState& operator=(ZrleState&&) noexcept;

    struct Inflater;

private:
    friend Status read_zrle(ByteReader&, Framebuffer&, const PixelFormat&, std::uint16_t, std::uint16_t, std::uint16_t,
                            std::uint16_t, ZrleState&);
    std::unique_ptr<Inflater> inflater_;
};

// Bytes of one CPIXEL: 3 for 32-bit true colour of depth 24 or less whose colour bits all lie
// in the low or the high three bytes, bytes_per_pixel otherwise.
unsigned zrle_cpixel_bytes(const PixelFormat& format);

// One ZRLE rectangle body (its header already read), painted where it lands in `framebuffer`.
Status read_zrle(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format, std::uint16_t x, std::uint16_t y,
                 std::uint16_t width, std::uint16_t height, ZrleState& state);

}  // namespace remote
