#pragma once
// Decides whether a signed rendezvous message is fresh and meant for this machine. A message
// the rendezvous stored or someone captured is refused when played again: its timestamp must
// lie within the window of this machine's clock, and its nonce must be new. Nonces are
// remembered for as long as their message could still pass the window, up to a bound; past the
// bound new messages are refused rather than old nonces forgotten early.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>

#include "host/ice/rendezvous_message.h"

namespace host {

inline constexpr std::chrono::seconds kRendezvousWindow{60};
inline constexpr std::size_t kRendezvousMemory = 4096;

class RendezvousGate {
public:
    explicit RendezvousGate(EndpointKey self, std::chrono::seconds window = kRendezvousWindow,
                            std::size_t memory = kRendezvousMemory)
        : self_(self), window_(window.count()), memory_(memory) {}

    // Admits the message once, or says why not. `now` is unix seconds.
    base::Status admit(const RendezvousMessage& message, std::int64_t now);

private:
    struct Seen {
        EndpointKey sender;
        RendezvousNonce nonce;
        auto operator<=>(const Seen&) const = default;
    };
    void forget_before(std::int64_t oldest);

    EndpointKey self_;
    std::int64_t window_;
    std::size_t memory_;
    std::map<Seen, std::int64_t> seen_;  // by sender and nonce, the message's timestamp
};

}  // namespace host
