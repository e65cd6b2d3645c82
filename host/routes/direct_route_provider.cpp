/*
 * Gives each route its own thread, which connects a socket to the device and runs a ViewerLink
 * over it. open, send_input, close and refresh_picture use routes_ without a lock, so they must
 * all come from one thread; they record requests in the Route under its mutex and notify its
 * WakeFd so the thread's socket wait returns. run pumps in a loop: apply recorded requests,
 * forward the link's events, queue its output and wait on the socket. After the link ends it keeps
 * pumping until the socket is idle or the farewell time runs out, then sets done; finished routes
 * are joined and removed on the next open.
 */
#include "host/routes/direct_route_provider.h"

#include <pthread.h>

#include <deque>
#include <optional>
#include <utility>

#include "host/link/link_socket.h"
#include "host/link/viewer_link.h"
#include "platform/channels/wake_fd.h"

namespace host {
namespace {

// How long a route that ended may still spend handing its last words to a slow socket.
constexpr auto kFarewellTime = std::chrono::seconds(2);

}  // namespace

struct DirectRouteProvider::Route {
    std::uint64_t id = 0;
    EndpointKey key{};
    std::vector<std::string> addresses;
    channels::WakeFd wake;
    std::mutex mutex;
    std::deque<DeviceInput> input;  // guarded by mutex
    bool closing = false;           // guarded by mutex
    bool refresh = false;           // guarded by mutex
    // Set by the route thread and read by reap_finished on the caller's thread, so it is atomic
    // rather than guarded by mutex.
    std::atomic<bool> done{false};
    std::thread thread;
};

DirectRouteProvider::DirectRouteProvider(RouteEventSender events, DirectRouteSettings settings)
    : events_(std::move(events)), settings_(std::move(settings)) {}

DirectRouteProvider::~DirectRouteProvider() {
    // Every route is told to close before any join, so all threads wind down together instead of
    // one after another.
    for (auto& [id, route] : routes_) {
        {
            std::lock_guard lock(route->mutex);
            route->closing = true;
        }
        route->wake.notify();
    }
    // A thread waiting to hand an event on is released by the hub closing the channel first.
    for (auto& [id, route] : routes_) route->thread.join();
}

void DirectRouteProvider::reap_finished() {
    for (auto it = routes_.begin(); it != routes_.end();) {
        // done is set right before the thread returns, so this join does not wait long.
        if (it->second->done.load()) {
            it->second->thread.join();
            it = routes_.erase(it);
        } else {
            ++it;
        }
    }
}

void DirectRouteProvider::open(const OpenDeviceRoute& request) {
    reap_finished();
    // A running id is not opened again; an id whose route finished was reaped just above and may
    // be reopened.
    if (routes_.count(request.route_id) != 0) return;
    auto route = std::make_unique<Route>();
    route->id = request.route_id;
    route->key = request.endpoint_key;
    route->addresses = settings_.addresses ? settings_.addresses(request.endpoint_key) : std::vector<std::string>{};
    // The Route keeps its address when the unique_ptr moves into the map, so the thread's
    // reference stays valid until the route is erased after its join.
    Route& started = *route;
    route->thread = std::thread([this, &started] { run(started); });
    routes_.emplace(request.route_id, std::move(route));
}

void DirectRouteProvider::send_input(const SendDeviceInput& request) {
    auto found = routes_.find(request.route_id);
    // Unknown ids are ignored; a finished route not yet reaped still queues input that is never
    // read.
    if (found == routes_.end()) return;
    {
        std::lock_guard lock(found->second->mutex);
        found->second->input.push_back(request.input);
    }
    found->second->wake.notify();
}

void DirectRouteProvider::close(const CloseDeviceRoute& request) {
    auto found = routes_.find(request.route_id);
    if (found == routes_.end()) return;
    {
        std::lock_guard lock(found->second->mutex);
        found->second->closing = true;
    }
    found->second->wake.notify();
}

void DirectRouteProvider::refresh_picture(const RefreshDevicePicture& request) {
    auto found = routes_.find(request.route_id);
    if (found == routes_.end()) return;
    {
        std::lock_guard lock(found->second->mutex);
        found->second->refresh = true;
    }
    found->second->wake.notify();
}

void DirectRouteProvider::run(Route& route) {
    pthread_setname_np(pthread_self(), "host-route");
    const auto finish = [&](EndReason reason) {
        events_.send(RouteEvent{route.id, RouteEvent::Ended{std::move(reason)}});
        route.done = true;
    };
    events_.send(RouteEvent{route.id, RouteEvent::Connecting{}});
    auto fd = connect_to_any(route.addresses, settings_.connect_timeout);
    // The fallback is tried only when no direct address connects and a fallback is configured.
    if (!fd && settings_.reach_otherwise) fd = settings_.reach_otherwise(route.key);
    if (!fd) return finish(HostReason{fd.error()});
    LinkSocket socket(*fd);
    auto made = ViewerLink::create(route.id, settings_.identity, route.key, settings_.name);
    if (!made) return finish(HostReason{made.error()});
    ViewerLink& link = *made;
    // The link's own Connecting repeats the one sent before connecting.
    (void)link.take_events();

    std::optional<std::chrono::steady_clock::time_point> farewell_until;
    while (true) {
        std::deque<DeviceInput> input;
        bool closing = false;
        bool refresh = false;
        {
            std::lock_guard lock(route.mutex);
            // swap takes all queued input at once and leaves the shared deque empty.
            input.swap(route.input);
            closing = route.closing;
            // exchange clears the flag, so one refresh request causes one packet_lost call.
            refresh = std::exchange(route.refresh, false);
        }
        for (const DeviceInput& i : input) link.send_input(i);
        if (refresh) link.packet_lost();
        if (closing) link.close();

        for (RouteEvent& event : link.take_events()) {
            if (std::holds_alternative<RouteEvent::Packet>(event.body)) {
                // Packets are offered without waiting; one the channel refuses is treated as lost,
                // so the link asks the device for an intra picture. Other events wait until
                // delivered.
                if (events_.try_send(std::move(event)) != channels::SendResult::Sent) link.packet_lost();
            } else {
                events_.send(std::move(event));
            }
        }
        socket.queue(link.take_output());
        if (link.ended()) {
            const auto now = std::chrono::steady_clock::now();
            if (!farewell_until) farewell_until = now + kFarewellTime;
            // A route that ended at time t keeps flushing its output until the socket is idle or t
            // plus two seconds has passed.
            if (socket.idle() || now >= *farewell_until) break;
        }
        // The shorter 100 ms wait after the end lets the farewell deadline be checked often.
        PumpTurn turn = socket.turn(route.wake.fd(), std::chrono::milliseconds(link.ended() ? 100 : 1000));
        // Draining clears notifications already handled above, so the next turn does not return at
        // once for them.
        route.wake.drain();
        if (!turn.received.empty()) link.receive(turn.received);
        if (turn.closed) link.transport_closed();
    }
    route.done = true;
}

}  // namespace host
