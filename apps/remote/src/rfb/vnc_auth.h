#pragma once
// The VNC Authentication response: the challenge's two 8-byte halves each encrypted with
// single DES in ECB mode under a key made of the password's first 8 bytes, bit-reversed.
#include <array>
#include <cstdint>
#include <string_view>

namespace remote {

using VncChallenge = std::array<std::uint8_t, 16>;

// Password bytes beyond the eighth are ignored; shorter passwords are padded with zeros, so an
// empty password gives the all-zero key (a DES weak key, which must still work).
VncChallenge vnc_auth_response(std::string_view password, const VncChallenge& challenge);

}  // namespace remote
