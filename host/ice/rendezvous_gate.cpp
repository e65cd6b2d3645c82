/*
 * Checks the recipient and the time window before the nonce, so a stale or misaddressed message
 * never takes memory. With a 60-second window and now at 1000, timestamps from 940 to 1060 pass.
 */
#include "host/ice/rendezvous_gate.h"

namespace host {

void RendezvousGate::forget_before(std::int64_t oldest) {
    for (auto it = seen_.begin(); it != seen_.end();) {
        it = it->second < oldest ? seen_.erase(it) : std::next(it);
    }
}

base::Status RendezvousGate::admit(const RendezvousMessage& message, std::int64_t now) {
    if (message.recipient != self_) return base::fail("A rendezvous message was addressed to another device");
    if (message.timestamp < now - window_ || message.timestamp > now + window_)
        return base::fail("A rendezvous message was too old or from the future");
    const Seen key{message.sender, message.nonce};
    if (seen_.count(key) != 0) return base::fail("A rendezvous message was played again");
    // Entries older than the window can no longer pass the time check, so dropping them cannot let
    // a replay through.
    if (seen_.size() >= memory_) forget_before(now - window_);
    // A message refused here is not recorded.
    if (seen_.size() >= memory_) return base::fail("Too many rendezvous messages arrived at once");
    seen_.emplace(key, message.timestamp);
    return {};
}

}  // namespace host
