#pragma once
// Opening an RFB session: version, security, initialisation, and configuring the server's
// output. Pure over the stream, so tests and fuzzers drive it from memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret_text.h"
#include "rfb/encoding_choice.h"
#include "rfb/framebuffer.h"
#include "rfb/pixel_format.h"
#include "rfb/stream.h"

namespace remote {

struct RfbVersion {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    bool operator==(const RfbVersion&) const = default;
};

struct ServerInit {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    PixelFormat pixel_format;
    std::string name;
};

inline constexpr std::uint32_t kMaxDesktopNameBytes = 16 * 1024;
// Reason texts longer than this are cut: the handshake ends with them, so the rest is never read.
inline constexpr std::uint32_t kMaxReasonBytes = 4096;

// "RFB xxx.yyy" with lenient numbers; nothing when malformed.
std::optional<RfbVersion> parse_protocol_version(std::string_view twelve_bytes);
// One of 3.3, 3.7 and 3.8 for any server version.
RfbVersion choose_protocol_version(RfbVersion server);

// Called only when the server asks for VNC authentication; nothing means the user gave none,
// which ends the handshake with "Cancelled: no password was entered".
using VncPasswordSource = std::function<std::optional<SecretText>()>;

// Steps from the server's ProtocolVersion to the SetEncodings the client writes, which asks
// for what `encodings` says.
Result<ServerInit> rfb_handshake(ByteReader& in, ByteWriter& out, const VncPasswordSource& password,
                                 const EncodingRequest& encodings = {});
// With a password known beforehand; an absent one counts as empty.
Result<ServerInit> rfb_handshake(ByteReader& in, ByteWriter& out, const std::optional<std::string>& password);

}  // namespace remote
