/*
 * Drives the viewer side of one device route as a state machine: create builds the encrypted link,
 * queues Connecting and sends a consent request. receive decrypts incoming bytes, splits them into
 * messages and hands each to handle, which moves the state from AwaitingAnswer through Allowed to
 * Sharing, or ends the route. Nothing leaves directly: encrypted bytes wait for take_output and
 * RouteEvents wait for take_events, so the caller drains both after each call. end is the one
 * place that enters Ended, and it records exactly one Ended event.
 */
#include "host/link/viewer_link.h"

#include <utility>

namespace host {

ViewerLink::ViewerLink(std::uint64_t route_id, std::unique_ptr<LinkTls> tls)
    : route_id_(route_id), tls_(std::move(tls)) {}

base::Result<ViewerLink> ViewerLink::create(std::uint64_t route_id, const MachineIdentity& self,
                                            const EndpointKey& device, const std::string& name) {
    auto tls = LinkTls::create(LinkSide::Viewer, self, device);
    if (!tls) return std::move(tls).take_error();
    ViewerLink link(route_id, std::move(*tls));
    link.events_.push_back(RouteEvent{route_id, RouteEvent::Connecting{}});
    // If this send fails, end runs at once; create still returns the link, whose events then hold
    // Connecting followed by Ended.
    link.send(ConsentRequest{name});
    return link;
}

void ViewerLink::send(const LinkMessage& message) {
    if (auto sent = tls_->send(encode_link_message(message)); !sent) end(HostReason{sent.error()});
}

void ViewerLink::end(EndReason reason) {
    // A second end is ignored, so a route never reports Ended twice.
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    events_.push_back(RouteEvent{route_id_, RouteEvent::Ended{std::move(reason)}});
}

void ViewerLink::receive(std::span<const std::uint8_t> bytes) {
    if (state_ == State::Ended) return;
    if (auto received = tls_->receive(bytes); !received) return end(HostReason{received.error()});
    if (auto appended = reader_.append(tls_->take_plaintext()); !appended) return end(HostReason{appended.error()});
    // The loop stops as soon as a handled message ends the route, so messages after a Close or a
    // broken message in the same bytes are never handled.
    while (state_ != State::Ended) {
        auto next = reader_.next();
        if (!next) return end(HostReason{next.error()});
        // An empty optional means no complete message is buffered yet; the rest waits for more
        // bytes.
        if (!*next) break;
        handle(**next);
    }
    // The peer's close is checked only after the buffered messages are drained, so a Close that
    // arrived with it is reported as ControlChannelClosed rather than TargetDisconnected.
    if (state_ != State::Ended && tls_->peer_closed()) end(RouteLoss::TargetDisconnected);
}

void ViewerLink::handle(LinkMessage& message) {
    // A ConsentAnswer counts only while awaiting one; a second answer falls through to the last
    // branch and ends the route as a protocol break, as does a surface before consent or a picture
    // before any surface.
    if (auto* answer = std::get_if<ConsentAnswer>(&message); answer && state_ == State::AwaitingAnswer) {
        if (!answer->allowed) return end(HostReason{kConsentDeclinedReason});
        state_ = State::Allowed;
    } else if (auto* surface = std::get_if<SurfaceMessage>(&message); surface && state_ != State::AwaitingAnswer) {
        // A new size while sharing is allowed: the device's screen may change.
        state_ = State::Sharing;
        events_.push_back(RouteEvent{route_id_, RouteEvent::SurfaceReady{surface->width, surface->height}});
    } else if (auto* picture = std::get_if<PictureMessage>(&message); picture && state_ == State::Sharing) {
        // The gate decides whether this picture can be handed on; rejected pictures produce no
        // event.
        if (gate_.admit(*picture)) {
            events_.push_back(RouteEvent{route_id_, RouteEvent::Packet{std::move(picture->bytes), picture->intra}});
        }
        // Checked for every picture, admitted or not, so the device is asked for an intra picture
        // as soon as the gate wants one.
        if (gate_.take_intra_wanted()) send(IntraRequest{});
    } else if (std::holds_alternative<RevokeMessage>(message) && state_ != State::AwaitingAnswer) {
        end(RouteLoss::TargetRevokedControl);
    } else if (std::holds_alternative<CloseMessage>(message)) {
        end(RouteLoss::ControlChannelClosed);
    } else {
        end(HostReason{kProtocolBrokenReason});
    }
}

void ViewerLink::transport_closed() {
    end(RouteLoss::TargetDisconnected);
}

void ViewerLink::send_input(const DeviceInput& input) {
    if (state_ == State::Sharing) send(InputMessage{input});
}

void ViewerLink::packet_lost() {
    gate_.lost();
    // The gate always learns of the loss, but the request goes out only while sharing.
    if (state_ == State::Sharing && gate_.take_intra_wanted()) send(IntraRequest{});
}

void ViewerLink::close() {
    if (state_ == State::Ended) return;
    // The Close message is queued before the TLS session closes, so it is part of the final
    // output.
    send(CloseMessage{});
    tls_->close();
    end(RouteLoss::ControlChannelClosed);
}

std::vector<std::uint8_t> ViewerLink::take_output() {
    return tls_->take_output();
}

std::vector<RouteEvent> ViewerLink::take_events() {
    // Leaves events_ empty, so each event is returned once.
    return std::exchange(events_, {});
}

}  // namespace host
