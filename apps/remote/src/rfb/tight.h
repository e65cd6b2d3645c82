#pragma once
// Tight rectangles: a fill colour, a JPEG image, or pixels through one of four zlib streams
// that run on for the whole connection, each after an optional palette or gradient filter.
// Rows are inflated one at a time through fixed buffers.
#include <cstdint>
#include <memory>

#include "core/result.h"
#include "rfb/framebuffer.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"

namespace remote {

// Filtered pixels come in rows of at most this many pixels.
inline constexpr std::uint16_t kMaxTightBasicWidth = 2048;
// The area one rectangle may cover, whatever its form.
inline constexpr std::uint64_t kMaxTightRectanglePixels = 16u * 1024u * 1024u;
// Data shorter than this comes as it is, without a length or zlib.
inline constexpr std::size_t kTightMinToCompress = 12;

enum class TightForm { Fill, Basic, Jpeg };

// The connection's four inflaters and row memory; one per connection, kept across updates.
class TightState {
public:
    TightState();
    ~TightState();
    TightState(TightState&&) noexcept;
    TightState& operator=(TightState&&) noexcept;

    struct Streams;

private:
    friend Result<TightForm> read_tight(ByteReader&, Framebuffer&, const PixelFormat&, std::uint16_t, std::uint16_t,
                                        std::uint16_t, std::uint16_t, TightState&);
    std::unique_ptr<Streams> streams_;
};

// Whether pixels travel as three bytes R, G, B: 32-bit true colour of depth 24 with 8-bit
// channels on byte boundaries.
bool tight_uses_tpixel(const PixelFormat& format);

// One Tight rectangle body (its header already read), painted where it lands in
// `framebuffer`, which must already be unique. Says which form the rectangle took.
Result<TightForm> read_tight(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format, std::uint16_t x,
                             std::uint16_t y, std::uint16_t width, std::uint16_t height, TightState& state);

}  // namespace remote
