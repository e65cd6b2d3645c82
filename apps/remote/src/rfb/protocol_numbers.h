#pragma once
// The numbers the RFB protocol gives its message types, encodings and security types.
#include <cstdint>

namespace remote::rfb {

namespace client_message {
inline constexpr std::uint8_t kSetPixelFormat = 0;
inline constexpr std::uint8_t kSetEncodings = 2;
inline constexpr std::uint8_t kFramebufferUpdateRequest = 3;
inline constexpr std::uint8_t kKeyEvent = 4;
inline constexpr std::uint8_t kPointerEvent = 5;
}  // namespace client_message

namespace server_message {
inline constexpr std::uint8_t kFramebufferUpdate = 0;
inline constexpr std::uint8_t kSetColourMapEntries = 1;
inline constexpr std::uint8_t kBell = 2;
inline constexpr std::uint8_t kServerCutText = 3;
}  // namespace server_message

namespace encoding {
inline constexpr std::int32_t kRaw = 0;
inline constexpr std::int32_t kCopyRect = 1;
inline constexpr std::int32_t kRre = 2;
}  // namespace encoding

namespace security {
inline constexpr std::uint8_t kNone = 1;
inline constexpr std::uint8_t kVncAuth = 2;
}  // namespace security

}  // namespace remote::rfb
