#pragma once
// The messages two devices exchange inside their encrypted route, as plain values, and their
// byte form. Each message travels as one frame: a 4-byte big-endian length, then that many
// bytes, the first of which names the message.
//
// The viewer opens with ConsentRequest. The sharer answers with ConsentAnswer once its user
// decided; only an allowing answer is followed by Surface and Pictures. Either side may send
// Close; only the sharer sends Revoke.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "host/routes/device_input.h"
#include "platform/base/result.h"

namespace host {

struct ConsentRequest {
    std::string name;  // what the viewer calls itself, shown to the sharer's user
    bool operator==(const ConsentRequest&) const = default;
};
struct ConsentAnswer {
    bool allowed = false;
    bool operator==(const ConsentAnswer&) const = default;
};
struct SurfaceMessage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SurfaceMessage&) const = default;
};
struct PictureMessage {
    std::uint32_t sequence = 0;       // counts every picture the sharer encoded, sent or not
    bool intra = false;               // decodes on its own
    std::vector<std::uint8_t> bytes;  // one Annex-B access unit
    bool operator==(const PictureMessage&) const = default;
};
struct InputMessage {
    DeviceInput input;
    bool operator==(const InputMessage&) const = default;
};
struct IntraRequest {
    bool operator==(const IntraRequest&) const = default;
};
struct RevokeMessage {
    bool operator==(const RevokeMessage&) const = default;
};
struct CloseMessage {
    bool operator==(const CloseMessage&) const = default;
};

using LinkMessage = std::variant<ConsentRequest, ConsentAnswer, SurfaceMessage, PictureMessage, InputMessage,
                                 IntraRequest, RevokeMessage, CloseMessage>;

// The longest frame body either side accepts: room for an intra picture of the largest surface
// at a generous rate, far below what would strain memory.
inline constexpr std::uint32_t kMaxLinkFrame = 8u << 20;
inline constexpr std::size_t kMaxPeerName = 256;
inline constexpr std::size_t kLinkFrameHeader = 4;

// The whole frame, length first.
std::vector<std::uint8_t> encode_link_message(const LinkMessage& message);

// The message in one frame body (without its length), or why it is not one.
base::Result<LinkMessage> decode_link_message(std::span<const std::uint8_t> body);

}  // namespace host
