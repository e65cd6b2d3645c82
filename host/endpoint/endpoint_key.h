#pragma once
// Device endpoint identifiers: the 32-byte Ed25519 public key that names a device on the
// peer-to-peer fabric.
//
// Canonical text form: exactly 64 lower-case hexadecimal digits ("0"-"9", "a"-"f"), the key's
// bytes in order, two digits per byte, nothing before or after. No other spelling is accepted:
// not upper case, not surrounding white space, not a prefix. Callers that want forgiving input
// trim before parsing.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct EndpointKey {
    std::array<std::uint8_t, 32> bytes{};

    auto operator<=>(const EndpointKey&) const = default;
    bool operator==(const EndpointKey&) const = default;
};

using EndpointSeed = std::array<std::uint8_t, 32>;

// The key written in its canonical form, or nothing when the text is not exactly that form or
// the 32 bytes are not a valid Ed25519 point (small-order and non-canonical encodings included).
std::optional<EndpointKey> parse_endpoint_id(std::string_view text);

// The canonical text form of the key.
std::string format_endpoint_id(const EndpointKey& key);

// The public key belonging to an Ed25519 secret seed.
EndpointKey endpoint_key_from_seed(const EndpointSeed& seed);

}  // namespace host
