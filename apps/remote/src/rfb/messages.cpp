/*
 * Builds the bytes of the RFB messages the client sends, each as a vector. A vector opens with the
 * message type from protocol_numbers.h, then the fixed fields in big-endian order through
 * store_be16 and store_be32, with zero bytes as padding. The caller sends the vector as it is.
 */
#include "rfb/messages.h"

#include "core/invariant.h"
#include "rfb/protocol_numbers.h"
#include "rfb/stream.h"

namespace remote {

std::vector<std::uint8_t> encode_set_pixel_format(const PixelFormat& format) {
    // The type and three padding bytes, then the 16-byte pixel format: 20 bytes in total.
    std::vector<std::uint8_t> out{rfb::client_message::kSetPixelFormat, 0, 0, 0};
    auto wire = encode_pixel_format(format);
    out.insert(out.end(), wire.begin(), wire.end());
    return out;
}

std::vector<std::uint8_t> encode_set_encodings(std::span<const std::int32_t> encodings) {
    // The count travels as a 16-bit field.
    invariant(encodings.size() <= 0xFFFF, "SetEncodings lists at most 65535 encodings");
    std::vector<std::uint8_t> out{rfb::client_message::kSetEncodings, 0};
    store_be16(out, static_cast<std::uint16_t>(encodings.size()));
    // Pseudo-encodings are negative and go as two's complement, so -223 is sent as FF FF FF 21.
    for (std::int32_t e : encodings) store_be32(out, static_cast<std::uint32_t>(e));
    return out;
}

std::vector<std::uint8_t> encode_framebuffer_update_request(bool incremental, std::uint16_t x, std::uint16_t y,
                                                            std::uint16_t width, std::uint16_t height) {
    // Type, incremental flag and four 16-bit fields: 10 bytes.
    std::vector<std::uint8_t> out{rfb::client_message::kFramebufferUpdateRequest, std::uint8_t{incremental}};
    store_be16(out, x);
    store_be16(out, y);
    store_be16(out, width);
    store_be16(out, height);
    return out;
}

std::vector<std::uint8_t> encode_enable_continuous_updates(bool enable, std::uint16_t x, std::uint16_t y,
                                                           std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> out{rfb::client_message::kEnableContinuousUpdates, std::uint8_t{enable}};
    store_be16(out, x);
    store_be16(out, y);
    store_be16(out, width);
    store_be16(out, height);
    return out;
}

std::vector<std::uint8_t> encode_client_fence(std::uint32_t flags, std::span<const std::uint8_t> payload) {
    // The payload length travels as a single byte after the flags.
    invariant(payload.size() <= rfb::fence::kMaxPayload, "a fence carries at most 64 bytes");
    std::vector<std::uint8_t> out{rfb::client_message::kClientFence, 0, 0, 0};
    store_be32(out, flags);
    out.push_back(static_cast<std::uint8_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<std::uint8_t> encode_key_event(bool down, std::uint32_t keysym) {
    // Type, down flag, two padding bytes and the 32-bit keysym: 8 bytes.
    std::vector<std::uint8_t> out{rfb::client_message::kKeyEvent, std::uint8_t{down}, 0, 0};
    store_be32(out, keysym);
    return out;
}

std::vector<std::uint8_t> encode_pointer_event(std::uint8_t button_mask, std::uint16_t x, std::uint16_t y) {
    // Type, button mask and the two coordinates: 6 bytes.
    std::vector<std::uint8_t> out{rfb::client_message::kPointerEvent, button_mask};
    store_be16(out, x);
    store_be16(out, y);
    return out;
}

}  // namespace remote
