/*
 * Helpers for the value types: hex text for ids and hashes, random actor ids from libsodium,
 * hashing of operation ids and bit-exact scalar comparison.
 */
#include "host/document/value.h"

#include <sodium.h>

#include <bit>
#include <cstring>

#include "host/document/change.h"
#include "platform/base/invariant.h"

namespace host {

namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
    // Lower-case digits, high nibble first, two characters per byte.
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * N);
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

}  // namespace

ActorId random_actor() {
    ActorId actor{};
    // The static runs sodium_init once per process; randombytes_buf needs it to have succeeded.
    static const bool ready = sodium_init() >= 0;
    base::invariant(ready, "the system random source always yields an actor id");
    randombytes_buf(actor.data(), actor.size());
    return actor;
}

std::string to_hex(const ActorId& actor) {
    return hex(actor);
}
std::string to_hex(const ChangeHash& hash) {
    return hex(hash);
}

std::size_t OpIdHash::operator()(const OpId& id) const {
    std::uint64_t a = 0;
    std::memcpy(&a, id.actor.data(), sizeof a);
    // The counter is multiplied by a constant and XORed with the first 8 actor bytes, read in host
    // byte order.
    return std::hash<std::uint64_t>{}(id.counter * 0x9E3779B97F4A7C15ull ^ a);
}

bool same_scalar(const ScalarValue& a, const ScalarValue& b) {
    // Matching indices first means the get<double> of b below cannot throw.
    if (a.index() != b.index()) return false;
    if (const double* x = std::get_if<double>(&a)) {
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(std::get<double>(b));
    }
    return a == b;
}

}  // namespace host
