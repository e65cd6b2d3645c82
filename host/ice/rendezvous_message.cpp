/*
 * Builds and checks the signed byte form of a rendezvous message. seal_rendezvous_message writes
 * the fixed header and the payload, derives an Ed25519 key pair from the identity's seed, and
 * appends a detached signature over everything written. open_rendezvous_message walks the same
 * layout field by field and accepts the result only if that signature verifies under the sender
 * key the bytes themselves carry. Both functions rely on kHeader and kSignature, so those
 * constants must change together with the layout.
 */
#include "host/ice/rendezvous_message.h"

#include <sodium.h>

#include <algorithm>

namespace host {
namespace {

constexpr std::uint8_t kVersion = 1;
// Version, kind, sender key, recipient key, timestamp, nonce, in-reply-to and payload length:
// 1+1+32+32+8+16+16+2 = 108 bytes before the payload.
constexpr std::size_t kHeader = 1 + 1 + 32 + 32 + 8 + 16 + 16 + 2;
constexpr std::size_t kSignature = crypto_sign_BYTES;

template <class Bytes>
void append(std::vector<std::uint8_t>& out, const Bytes& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

RendezvousNonce random_rendezvous_nonce() {
    RendezvousNonce nonce{};
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

base::Result<std::vector<std::uint8_t>> seal_rendezvous_message(const RendezvousMessage& message,
                                                                const MachineIdentity& identity) {
    if (message.payload.size() > kMaxRendezvousPayload) return base::fail("The ICE description is too long to send");
    // A receiver verifies against the sender field, so signing with any other key would produce a
    // message that can never open.
    if (message.sender != identity.key) return base::fail("A rendezvous message must come from this machine");
    std::vector<std::uint8_t> out;
    out.reserve(kHeader + message.payload.size() + kSignature);
    out.push_back(kVersion);
    out.push_back(static_cast<std::uint8_t>(message.kind));
    append(out, message.sender.bytes);
    append(out, message.recipient.bytes);
    const auto stamp = static_cast<std::uint64_t>(message.timestamp);
    // Written big-endian, most significant byte first: a timestamp of 0x0102030405060708 becomes
    // 01 02 03 04 05 06 07 08. A negative timestamp travels as its two's-complement bits and comes
    // back unchanged.
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(stamp >> shift));
    append(out, message.nonce);
    append(out, message.in_reply_to);
    // Two bytes are enough because the payload was bounded above: 4096 is written as 0x10 0x00.
    out.push_back(static_cast<std::uint8_t>(message.payload.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(message.payload.size()));
    append(out, message.payload);

    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    crypto_sign_seed_keypair(public_key.data(), secret_key.data(), identity.seed.data());
    std::array<std::uint8_t, kSignature> signature{};
    crypto_sign_detached(signature.data(), nullptr, out.data(), out.size(), secret_key.data());
    // Only the secret half is wiped, and it lives no longer than this one signature.
    sodium_memzero(secret_key.data(), secret_key.size());
    append(out, signature);
    return out;
}

base::Result<RendezvousMessage> open_rendezvous_message(std::span<const std::uint8_t> bytes) {
    const auto malformed = [] { return base::fail("A rendezvous message was malformed"); };
    // A message lies between 172 bytes (header and signature, empty payload) and 4268 bytes. This
    // check also guarantees that every fixed header field copied below lies inside bytes.
    if (bytes.size() < kHeader + kSignature || bytes.size() > kHeader + kMaxRendezvousPayload + kSignature)
        return malformed();
    if (bytes[0] != kVersion) return base::fail("A rendezvous message had an unknown version");
    RendezvousMessage message;
    const std::uint8_t kind = bytes[1];
    if (kind != static_cast<std::uint8_t>(RendezvousKind::Offer) &&
        kind != static_cast<std::uint8_t>(RendezvousKind::Answer))
        return malformed();
    message.kind = static_cast<RendezvousKind>(kind);
    std::size_t at = 2;
    const auto take = [&](auto& field) {
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), field.size(), field.begin());
        at += field.size();
    };
    take(message.sender.bytes);
    take(message.recipient.bytes);
    std::uint64_t stamp = 0;
    for (int i = 0; i < 8; ++i) stamp = (stamp << 8) | bytes[at++];
    message.timestamp = static_cast<std::int64_t>(stamp);
    take(message.nonce);
    take(message.in_reply_to);
    const std::size_t length = (std::size_t{bytes[at]} << 8) | bytes[at + 1];
    at += 2;
    // The declared length must account for every byte, so a buffer one byte longer or shorter than
    // header, payload and signature is refused.
    if (length > kMaxRendezvousPayload || bytes.size() != kHeader + length + kSignature) return malformed();
    message.payload.assign(reinterpret_cast<const char*>(bytes.data() + at), length);
    at += length;
    // The signature covers every byte before it and is checked against the sender field just read.
    // This proves only that the holder of that key wrote the message; recipient, timestamp and
    // nonce are not judged here.
    if (crypto_sign_verify_detached(bytes.data() + at, bytes.data(), at, message.sender.bytes.data()) != 0)
        return base::fail("A rendezvous message did not carry its sender's signature");
    return message;
}

}  // namespace host
