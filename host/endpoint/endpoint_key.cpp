/*
 * Parses, prints and derives Ed25519 endpoint keys with libsodium; parsing checks the hex form
 * first and only then asks libsodium whether the bytes are a valid point.
 */
#include "host/endpoint/endpoint_key.h"

#include <sodium.h>

#include <cstdlib>

namespace host {
namespace {

void ensure_sodium() {
    // sodium_init is safe to call repeatedly, but once is enough; a failure leaves no usable
    // crypto at all, so there is nothing sensible to continue with.
    static const bool ready = sodium_init() >= 0;
    if (!ready) std::abort();
}

int hex_digit_value(char c) {
    // Only lower-case digits are accepted, so upper-case text fails to parse.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<EndpointKey> parse_endpoint_id(std::string_view text) {
    EndpointKey key;
    // Exactly two digits per key byte, 64 characters in all.
    if (text.size() != key.bytes.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < key.bytes.size(); ++i) {
        int high = hex_digit_value(text[2 * i]);
        int low = hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    ensure_sodium();
    // Only a result of 1 counts as a valid point; anything else is refused.
    if (crypto_core_ed25519_is_valid_point(key.bytes.data()) != 1) return std::nullopt;
    return key;
}

std::string format_endpoint_id(const EndpointKey& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(key.bytes.size() * 2);
    for (std::uint8_t b : key.bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0f]);
    }
    return text;
}

EndpointKey endpoint_key_from_seed(const EndpointSeed& seed) {
    ensure_sodium();
    static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_SEEDBYTES == 32);
    EndpointKey key;
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    // The call also yields the secret key, which is not needed and is wiped from the stack right
    // after.
    crypto_sign_seed_keypair(key.bytes.data(), secret, seed.data());
    sodium_memzero(secret, sizeof secret);
    return key;
}

}  // namespace host
