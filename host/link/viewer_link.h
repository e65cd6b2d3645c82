#pragma once
// The viewer's end of one device route, pure over bytes: what arrived from the device goes
// in, bytes for the device and the route's events come out. The route counts as accepted only
// when the device's answer arrives, never when encryption is established.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/link/link_frame_reader.h"
#include "host/link/link_tls.h"
#include "host/link/picture_gate.h"
#include "host/routes/route_messages.h"

namespace host {

inline constexpr const char* kConsentDeclinedReason = "The device's user declined the request";
inline constexpr const char* kProtocolBrokenReason = "The device broke the route's protocol";

class ViewerLink {
public:
    // Starts the handshake and asks for consent under `name`; the first event is Connecting.
    static base::Result<ViewerLink> create(std::uint64_t route_id, const MachineIdentity& self,
                                           const EndpointKey& device, const std::string& name);

    void receive(std::span<const std::uint8_t> bytes);
    // The transport is gone: the device disconnected unless the route already ended.
    void transport_closed();
    // Input goes only once the surface is shared.
    void send_input(const DeviceInput& input);
    // A packet event could not be handed on, or the application could not use one: pictures
    // wait for the next intra picture, which the device is asked for.
    void packet_lost();
    // The application closed the route: the device is told, and the route ends.
    void close();

    std::vector<std::uint8_t> take_output();
    std::vector<RouteEvent> take_events();
    bool ended() const { return state_ == State::Ended; }

private:
    enum class State { AwaitingAnswer, Allowed, Sharing, Ended };
    ViewerLink(std::uint64_t route_id, std::unique_ptr<LinkTls> tls);

    void handle(LinkMessage& message);
    void end(EndReason reason);
    void send(const LinkMessage& message);

    std::uint64_t route_id_;
    std::unique_ptr<LinkTls> tls_;
    LinkFrameReader reader_;
    PictureGate gate_;
    State state_ = State::AwaitingAnswer;
    std::vector<RouteEvent> events_;
};

}  // namespace host
