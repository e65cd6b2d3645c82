#include "host/ice/rendezvous_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <mutex>

#include "host/ice/numeric_address.h"
#include "host/ice/rendezvous_message.h"
#include "host/log/log.h"

namespace host {
namespace {

// A whole sealed message with its topic and the packet's own header fit well inside this.
constexpr int kMaxPacket = 2 * kMaxRendezvousPayload;
constexpr int kKeepAliveSeconds = 30;

}  // namespace

std::string rendezvous_topic(const EndpointKey& device) {
    return "orvi/rendezvous/" + format_endpoint_id(device);
}

base::Result<std::unique_ptr<RendezvousClient>> RendezvousClient::connect(const std::string& address,
                                                                          const EndpointKey& self, Receive receive) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    auto split = split_numeric_address(address);
    if (!split) return std::move(split).take_error();
    std::unique_ptr<RendezvousClient> client(new RendezvousClient(rendezvous_topic(self), std::move(receive)));
    client->client_ = mosquitto_new(nullptr, true, client.get());
    if (client->client_ == nullptr) return base::fail("Could not start the rendezvous client");
    mosquitto_int_option(client->client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(
        client->client_, +[](mosquitto* m, void* data, int rc, int, const mosquitto_property*) {
            // Subscribing on every connection keeps the subscription across the library's reconnects.
            if (rc == 0) mosquitto_subscribe(m, nullptr, static_cast<RendezvousClient*>(data)->topic_.c_str(), 1);
        });
    mosquitto_message_callback_set(
        client->client_, +[](mosquitto*, void* data, const mosquitto_message* message) {
            auto* owner = static_cast<RendezvousClient*>(data);
            if (message->payloadlen <= 0 || message->payloadlen > kMaxPacket) return;
            owner->receive_(
                {static_cast<const std::uint8_t*>(message->payload), static_cast<std::size_t>(message->payloadlen)});
        });
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacket);
    const int rc = mosquitto_connect_bind_v5(client->client_, split->first.c_str(), split->second, kKeepAliveSeconds,
                                             nullptr, properties);
    mosquitto_property_free_all(&properties);
    // A broker that is down now (this machine offline at start) is tried again by the
    // library's own reconnects; only a broken setting stops the start.
    if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_NOMEM)
        return base::fail("Could not use the rendezvous at " + address + ": " + mosquitto_strerror(rc));
    if (rc != MOSQ_ERR_SUCCESS)
        log(LogLevel::Warning, "rendezvous at " + address + " not reached yet: " + mosquitto_strerror(rc));
    mosquitto_reconnect_delay_set(client->client_, 1, 30, true);
    if (mosquitto_loop_start(client->client_) != MOSQ_ERR_SUCCESS)
        return base::fail("Could not start the rendezvous client");
    return client;
}

RendezvousClient::~RendezvousClient() {
    if (client_ == nullptr) return;
    // Disconnecting ends the network thread after the message it may be handling; forcing it
    // would cancel the thread inside this program's own code.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

base::Status RendezvousClient::publish(const EndpointKey& to, std::span<const std::uint8_t> bytes) {
    const int rc = mosquitto_publish(client_, nullptr, rendezvous_topic(to).c_str(), static_cast<int>(bytes.size()),
                                     bytes.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS)
        return base::fail(std::string("Could not send through the rendezvous: ") + mosquitto_strerror(rc));
    return {};
}

}  // namespace host
