#pragma once
// Decoding the server-to-client messages: FramebufferUpdate (Raw, CopyRect, RRE, Hextile,
// ZRLE, Tight and the size, cursor and last-rectangle pseudo-rectangles) applied to a
// Framebuffer, cut text decoded, the rest consumed. Every announced size is checked against its
// limit before memory is reserved.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "rfb/back_buffer.h"
#include "rfb/changed_area.h"
#include "rfb/cursor.h"
#include "rfb/desktop_size.h"
#include "rfb/extended_clipboard.h"
#include "rfb/framebuffer.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"
#include "rfb/tight.h"
#include "rfb/zrle.h"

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
    // ZRLE's zlib stream runs on across updates, so this lives as long as the connection.
    ZrleState zrle;
    // Tight's four zlib streams likewise.
    TightState tight;
    // The previous picture, written next while the UI holds the current one.
    BackBuffer back;
};

// Rectangles of pixels by encoding; Tight's JPEG ones count as Tight too.
struct RectangleCounts {
    std::uint64_t raw = 0, copy_rect = 0, rre = 0, hextile = 0, zrle = 0, tight = 0, tight_jpeg = 0;

    RectangleCounts& operator+=(const RectangleCounts& o);
    bool operator==(const RectangleCounts&) const = default;
};

enum class ServerMessage {
    FramebufferUpdate,
    SetColourMapEntries,
    Bell,
    ServerCutText,
    EndOfContinuousUpdates,
    ServerFence
};

struct FenceMessage {
    std::uint32_t flags = 0;
    std::vector<std::uint8_t> payload;
};

// What one server message told the client beyond the pixels it painted.
struct ServerEvent {
    ServerMessage message = ServerMessage::FramebufferUpdate;
    // FramebufferUpdate: how many rectangles it carried, pseudo-rectangles included.
    std::uint16_t rectangle_count = 0;
    // FramebufferUpdate: the last size the update announced, already applied to the framebuffer
    // (announced again unchanged when only the screens moved).
    std::optional<DesktopLayout> desktop;
    // FramebufferUpdate: the status with which the server refused our SetDesktopSize.
    std::optional<std::uint16_t> resize_refused;
    // FramebufferUpdate: the last cursor shape it carried.
    std::optional<CursorImage> cursor;
    // FramebufferUpdate: its rectangles of pixels.
    RectangleCounts rectangles;
    // FramebufferUpdate: the pixels its rectangles wrote (a new size alone writes none).
    ChangedArea changed;
    // ServerCutText in the plain form, as UTF-8.
    std::optional<std::string> cut_text;
    // ServerCutText in the extended form.
    std::optional<ClipboardMessage> clipboard;
    // ServerFence.
    std::optional<FenceMessage> fence;
};

// One FramebufferUpdate body (its type byte already read), applied to `framebuffer`, whose
// generation rises by one on success; the pseudo-rectangles' news goes into `event` when given.
// Returns the number of rectangles before any LastRect.
Result<std::uint16_t> read_framebuffer_update(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format,
                                              DecodeScratch& scratch, ServerEvent* event = nullptr);
Result<std::uint16_t> read_framebuffer_update(ByteReader& in, Framebuffer& framebuffer, const PixelFormat& format);

// The body of the server message of the given type: an update is applied, cut text decoded,
// the others read and dropped. Unknown types fail with "unknown server message N".
Result<ServerEvent> read_server_message(ByteReader& in, std::uint8_t type, Framebuffer& framebuffer,
                                        const PixelFormat& format, DecodeScratch& scratch);

}  // namespace remote
