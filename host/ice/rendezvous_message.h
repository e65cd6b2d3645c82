#pragma once
// The signed messages two devices exchange through the rendezvous to set up an ICE route. The
// rendezvous carries them but cannot forge or alter one: each is signed with the sender's
// device key over every byte before the signature.
//
// Wire form, integers big-endian:
//   version (1, = 1) | kind (1) | sender key (32) | recipient key (32) | timestamp, unix
//   seconds (8, signed) | nonce (16) | in reply to (16, zero in an offer) | payload length (2)
//   | payload (at most kMaxRendezvousPayload) | Ed25519 signature (64)
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/endpoint/machine_identity.h"
#include "platform/base/result.h"

namespace host {

// An ICE description is about 300-500 bytes; this leaves room for many candidates.
inline constexpr std::size_t kMaxRendezvousPayload = 4096;

enum class RendezvousKind : std::uint8_t { Offer = 1, Answer = 2 };

using RendezvousNonce = std::array<std::uint8_t, 16>;

struct RendezvousMessage {
    RendezvousKind kind = RendezvousKind::Offer;
    EndpointKey sender{};
    EndpointKey recipient{};
    std::int64_t timestamp = 0;
    RendezvousNonce nonce{};
    RendezvousNonce in_reply_to{};
    std::string payload;
    bool operator==(const RendezvousMessage&) const = default;
};

// A fresh random nonce.
RendezvousNonce random_rendezvous_nonce();

// The message signed by `identity`, whose key must be the message's sender; a payload above
// the bound is refused.
base::Result<std::vector<std::uint8_t>> seal_rendezvous_message(const RendezvousMessage& message,
                                                                const MachineIdentity& identity);

// The message when the bytes are exactly one well-formed message signed by its sender.
base::Result<RendezvousMessage> open_rendezvous_message(std::span<const std::uint8_t> bytes);

}  // namespace host
