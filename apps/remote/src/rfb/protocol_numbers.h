#pragma once
// The numbers the RFB protocol gives its message types, encodings and security types.
#include <cstddef>
#include <cstdint>

namespace remote::rfb {

namespace client_message {
inline constexpr std::uint8_t kSetPixelFormat = 0;
inline constexpr std::uint8_t kSetEncodings = 2;
inline constexpr std::uint8_t kFramebufferUpdateRequest = 3;
inline constexpr std::uint8_t kKeyEvent = 4;
inline constexpr std::uint8_t kPointerEvent = 5;
inline constexpr std::uint8_t kClientCutText = 6;
inline constexpr std::uint8_t kEnableContinuousUpdates = 150;
inline constexpr std::uint8_t kClientFence = 248;
inline constexpr std::uint8_t kSetDesktopSize = 251;
}  // namespace client_message

namespace server_message {
inline constexpr std::uint8_t kFramebufferUpdate = 0;
inline constexpr std::uint8_t kSetColourMapEntries = 1;
inline constexpr std::uint8_t kBell = 2;
inline constexpr std::uint8_t kServerCutText = 3;
inline constexpr std::uint8_t kEndOfContinuousUpdates = 150;
inline constexpr std::uint8_t kServerFence = 248;
}  // namespace server_message

namespace encoding {
inline constexpr std::int32_t kRaw = 0;
inline constexpr std::int32_t kCopyRect = 1;
inline constexpr std::int32_t kRre = 2;
inline constexpr std::int32_t kHextile = 5;
inline constexpr std::int32_t kTight = 7;
inline constexpr std::int32_t kZrle = 16;
// Pseudo-encodings: announced in SetEncodings, they carry state rather than pixels.
inline constexpr std::int32_t kDesktopSize = -223;
// Ends an update early: a server that sends it may announce 65535 rectangles.
inline constexpr std::int32_t kLastRect = -224;
// Levels 0 to 9 of zlib effort and JPEG quality, each the first number plus the level.
inline constexpr std::int32_t kCompressLevel0 = -256;
inline constexpr std::int32_t kQualityLevel0 = -32;
inline constexpr std::int32_t kCursor = -239;
inline constexpr std::int32_t kExtendedDesktopSize = -308;
inline constexpr std::int32_t kFence = -312;
inline constexpr std::int32_t kContinuousUpdates = -313;
inline constexpr std::int32_t kExtendedClipboard = static_cast<std::int32_t>(0xC0A1E5CEu);
}  // namespace encoding

// ExtendedDesktopSize: the rectangle's x says why the size changed, y how a request of ours ended.
namespace desktop_size_reason {
inline constexpr std::uint16_t kServer = 0;
inline constexpr std::uint16_t kThisClient = 1;
inline constexpr std::uint16_t kOtherClient = 2;
}  // namespace desktop_size_reason

// Flag bits of an extended clipboard message: formats in the low half, actions at the top.
namespace clipboard {
inline constexpr std::uint32_t kText = 1u << 0;
inline constexpr std::uint32_t kFormatMask = 0xFFFFu;
inline constexpr std::uint32_t kCaps = 1u << 24;
inline constexpr std::uint32_t kRequest = 1u << 25;
inline constexpr std::uint32_t kPeek = 1u << 26;
inline constexpr std::uint32_t kNotify = 1u << 27;
inline constexpr std::uint32_t kProvide = 1u << 28;
}  // namespace clipboard

// Fence flags: what must happen around the fence, and whether the other side must answer it.
namespace fence {
inline constexpr std::uint32_t kBlockBefore = 1u << 0;
inline constexpr std::uint32_t kBlockAfter = 1u << 1;
inline constexpr std::uint32_t kSyncNext = 1u << 2;
inline constexpr std::uint32_t kRequest = 1u << 31;
inline constexpr std::size_t kMaxPayload = 64;
}  // namespace fence

namespace security {
inline constexpr std::uint8_t kNone = 1;
inline constexpr std::uint8_t kVncAuth = 2;
}  // namespace security

}  // namespace remote::rfb
