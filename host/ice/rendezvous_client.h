#pragma once
// Carries sealed rendezvous messages through an MQTT broker. Each device listens on the topic
// named by its endpoint id and publishes to the recipient's. The broker learns who talks to
// whom and when, nothing more: what it carries is signed (see rendezvous_message.h), and the
// route itself is TLS pinned to the device keys. libmosquitto runs its own network thread;
// messages arrive there.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/endpoint/endpoint_key.h"
#include "platform/base/result.h"

struct mosquitto;

namespace host {

class RendezvousClient {
public:
    using Receive = std::function<void(std::span<const std::uint8_t>)>;

    // `address` is the broker's numeric "ip:port"; one that does not answer yet is tried again
    // in the background. Messages above the rendezvous bound are never delivered: the broker
    // is told not to send them, and any that come are dropped.
    static base::Result<std::unique_ptr<RendezvousClient>> connect(const std::string& address, const EndpointKey& self,
                                                                   Receive receive);
    ~RendezvousClient();
    RendezvousClient(const RendezvousClient&) = delete;
    RendezvousClient& operator=(const RendezvousClient&) = delete;

    base::Status publish(const EndpointKey& to, std::span<const std::uint8_t> bytes);

private:
    RendezvousClient(std::string topic, Receive receive) : topic_(std::move(topic)), receive_(std::move(receive)) {}

    std::string topic_;
    Receive receive_;
    ::mosquitto* client_ = nullptr;
};

std::string rendezvous_topic(const EndpointKey& device);

}  // namespace host
