#pragma once
// The exact bytes of every message the client sends to an RFB server.
#include <cstdint>
#include <span>
#include <vector>

#include "rfb/pixel_format.h"

namespace remote {

std::vector<std::uint8_t> encode_set_pixel_format(const PixelFormat& format);
std::vector<std::uint8_t> encode_set_encodings(std::span<const std::int32_t> encodings);
std::vector<std::uint8_t> encode_framebuffer_update_request(bool incremental, std::uint16_t x, std::uint16_t y,
                                                            std::uint16_t width, std::uint16_t height);
// Asks the server to send changes of the area as they happen, without a request for each.
std::vector<std::uint8_t> encode_enable_continuous_updates(bool enable, std::uint16_t x, std::uint16_t y,
                                                           std::uint16_t width, std::uint16_t height);
std::vector<std::uint8_t> encode_client_fence(std::uint32_t flags, std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> encode_key_event(bool down, std::uint32_t keysym);
std::vector<std::uint8_t> encode_pointer_event(std::uint8_t button_mask, std::uint16_t x, std::uint16_t y);

}  // namespace remote
