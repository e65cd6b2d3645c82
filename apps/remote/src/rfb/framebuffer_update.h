#pragma once
// Decoding the server-to-client messages: FramebufferUpdate (Raw, CopyRect, RRE) applied to a
// Framebuffer, and the other three messages consumed. Every announced size is checked against
// its limit before memory is reserved.
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "rfb/framebuffer.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"

namespace remote {

inline constexpr std::uint32_t kMaxUpdateRectangles = 4096;
inline constexpr std::uint64_t kMaxRawRectangleBytes = 64u * 1024u * 1024u;
inline constexpr std::uint64_t kMaxCopyRectPixels = 16u * 1024u * 1024u;
inline constexpr std::uint32_t kMaxRreSubrectangles = 1000000;
inline constexpr std::uint64_t kMaxRrePixelWork = 16u * 1024u * 1024u;

struct RreRecord {
    std::uint32_t pixel;
    std::uint16_t x, y, width, height;
};

// Working memory reused across updates; every piece is bounded by the limits above.
struct DecodeScratch {
    std::vector<std::uint8_t> wire;
    std::vector<std::uint32_t> staged;
    std::vector<RreRecord> records;
};

// One FramebufferUpdate body (its type byte already read), applied to `framebuffer`, whose
// generation rises by one on success. Returns the number of rectangles.
Result<std::uint16_t> read_framebuffer_update(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format,
                                              DecodeScratch& scratch);
Result<std::uint16_t> read_framebuffer_update(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format);

enum class ServerMessage { FramebufferUpdate, SetColourMapEntries, Bell, ServerCutText };

// The body of the server message of the given type: an update is applied, the others are
// read and dropped. Unknown types fail with "unknown server message N".
Result<ServerMessage> read_server_message(ByteReader& in, std::uint8_t type, Framebuffer& framebuffer,
                                          const PixelFormat& format, DecodeScratch& scratch);

}  // namespace remote
