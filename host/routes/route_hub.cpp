/*
 * Sits between the UI thread's requests and one provider, keeping a map from route id to Open or
 * Closing. Requests are checked against that map before they reach the provider, and events coming
 * back through the channel are checked against it before they reach the application. A route
 * enters the map on open and turns Closing on close. It leaves the map only when its Ended is
 * taken, or when the hub ends it for an oversized surface.
 */
#include "host/routes/route_hub.h"

#include <string>
#include <type_traits>
#include <utility>

namespace host {

RouteHub::RouteHub(const RouteProviderFactory& make_provider, std::size_t event_capacity) {
    auto [sender, receiver] = channels::make_channel<RouteEvent>(event_capacity);
    events_ = std::move(receiver);
    provider_ = make_provider(std::move(sender));
}

RouteHub::~RouteHub() {
    // Closing first releases a provider thread that waits to deliver an event.
    events_.close();
    provider_.reset();
}

void RouteHub::submit(const RouteRequest& request) {
    std::visit(
        [this](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            const auto found = routes_.find(r.route_id);
            if constexpr (std::is_same_v<R, OpenDeviceRoute>) {
                // A repeated open of a live id is dropped. An id whose Ended was already taken has
                // left the map, so it can be opened again.
                if (found != routes_.end()) return;
                routes_.emplace(r.route_id, RouteState::Open);
                provider_->open(r);
            } else if constexpr (std::is_same_v<R, SendDeviceInput>) {
                if (found != routes_.end() && found->second == RouteState::Open) provider_->send_input(r);
            } else if constexpr (std::is_same_v<R, RefreshDevicePicture>) {
                if (found != routes_.end() && found->second == RouteState::Open) provider_->refresh_picture(r);
            } else {
                // A second close sends nothing. The id stays in the map as Closing until its Ended
                // arrives, so later input and refresh requests for it are dropped.
                if (found == routes_.end() || found->second != RouteState::Open) return;
                found->second = RouteState::Closing;
                provider_->close(r);
            }
        },
        request);
}

void RouteHub::submit_all(const std::vector<RouteRequest>& requests) {
    for (const auto& request : requests) submit(request);
}

std::vector<RouteEvent> RouteHub::take_events(std::size_t max) {
    // The wake is drained before reading, so an event that lands during the loop below leaves
    // wake_fd readable for the next poll instead of being drained unseen.
    events_.drain_wake();
    std::vector<RouteEvent> taken;
    // Events refused by admit do not count toward max. Anything past max stays in the channel for
    // the next call.
    while (taken.size() < max) {
        auto received = events_.try_recv();
        if (received.state != channels::RecvState::Value) break;
        if (admit(*received.value)) taken.push_back(std::move(*received.value));
    }
    return taken;
}

bool RouteHub::admit(RouteEvent& event) {
    const auto found = routes_.find(event.route_id);
    if (found == routes_.end()) return false;
    if (std::holds_alternative<RouteEvent::Ended>(event.body)) {
        routes_.erase(found);
        return true;
    }
    // Between close and Ended, a route's surfaces and packets are discarded.
    if (found->second == RouteState::Closing) return false;
    if (const auto* surface = std::get_if<RouteEvent::SurfaceReady>(&event.body)) {
        if (!surface_size_allowed(surface->width, surface->height)) {
            const std::string text = "Device offered a " + std::to_string(surface->width) + "x" +
                                     std::to_string(surface->height) + " surface, larger than this host shows";
            // The route is forgotten and this event is rewritten into its Ended, so the provider's
            // own Ended after this close finds no entry and is dropped. For example, 20000x1000
            // fails the 16384 side limit.
            routes_.erase(found);
            provider_->close(CloseDeviceRoute{event.route_id});
            event.body = RouteEvent::Ended{HostReason{text}};
        }
    }
    return true;
}

std::size_t RouteHub::open_route_count() const {
    return routes_.size();
}

}  // namespace host
