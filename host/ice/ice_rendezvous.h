#pragma once
// Sets up ICE routes through the rendezvous. A viewer's route thread calls reach(): it gathers,
// sends a signed offer to the device, waits for the signed answer to that offer and for a
// working pair, and gets a socket. A shared machine answers offers addressed to it and hands
// each resulting socket to `offered`, which serves it like an accepted TCP connection: the same
// limits, and consent asked inside the TLS route as for any viewer.
//
// Every message that is not fresh, signed by its sender and addressed here is refused, counted
// and logged; a dishonest rendezvous can delay a route or force the relay, never join one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/endpoint/machine_identity.h"
#include "host/ice/ice_link.h"
#include "host/ice/rendezvous_client.h"
#include "host/ice/rendezvous_gate.h"

namespace host {

struct IceRendezvousSettings {
    MachineIdentity identity;
    std::string rendezvous;           // the broker's ip:port
    std::optional<std::string> turn;  // the relay's ip:port
    std::string turn_secret;          // shared with the relay, never logged
    bool force_relay = false;
    std::chrono::milliseconds answer_timeout{10000};
    std::chrono::milliseconds connect_timeout{15000};
    // Serves a socket an accepted offer produced; empty when this machine is not shared.
    std::function<void(int fd)> offered;
};

class IceRendezvous {
public:
    static base::Result<std::unique_ptr<IceRendezvous>> start(IceRendezvousSettings settings);
    ~IceRendezvous();
    IceRendezvous(const IceRendezvous&) = delete;
    IceRendezvous& operator=(const IceRendezvous&) = delete;

    // A connected socket to the device, or why there is none. Blocks the calling thread.
    base::Result<int> reach(const EndpointKey& device);

    // The pair the newest live route uses.
    std::optional<IcePair> current_pair() const;
    std::uint64_t refused() const;

private:
    struct Waiting {
        EndpointKey device;
        std::optional<std::string> answer;
    };
    explicit IceRendezvous(IceRendezvousSettings settings);
    void receive(std::span<const std::uint8_t> bytes);
    void answer_offer(const RendezvousMessage& offer);
    void refuse(const std::string& why);
    IceSettings ice_settings(bool controlling) const;
    void keep(std::unique_ptr<IceLink> link);

    IceRendezvousSettings settings_;
    std::optional<TurnRelay> relay_;
    std::unique_ptr<RendezvousClient> client_;

    mutable std::mutex mutex_;
    std::condition_variable answered_;
    RendezvousGate gate_;                          // guarded by mutex_
    std::map<RendezvousNonce, Waiting> waiting_;   // by the offer's nonce; guarded by mutex_
    std::vector<std::unique_ptr<IceLink>> links_;  // guarded by mutex_
    std::uint64_t refused_ = 0;                    // guarded by mutex_
};

}  // namespace host
