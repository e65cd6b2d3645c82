/*
 * Refuses every route on a worker thread. open only queues the route id under the mutex and wakes
 * the worker; run later sends Connecting and then Ended with the no-transport reason for each id.
 * The destructor sets stopping_ and joins, so ids still queued at that point get no events.
 */
#include "host/routes/default_route_provider.h"

#include <pthread.h>

#include <utility>

namespace host {

DefaultRouteProvider::DefaultRouteProvider(RouteEventSender events)
    : events_(std::move(events)), worker_([this] { run(); }) {}

DefaultRouteProvider::~DefaultRouteProvider() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void DefaultRouteProvider::open(const OpenDeviceRoute& request) {
    {
        std::lock_guard lock(mutex_);
        refused_.push_back(request.route_id);
    }
    wake_.notify_one();
}

void DefaultRouteProvider::run() {
    pthread_setname_np(pthread_self(), "host-routes");
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !refused_.empty(); });
        // Stopping takes priority over queued ids, which are dropped.
        if (stopping_) return;
        const std::uint64_t route_id = refused_.front();
        refused_.pop_front();
        // Unlocked while sending, so open can keep queuing even when a send waits on the channel.
        lock.unlock();
        events_.send(RouteEvent{route_id, RouteEvent::Connecting{}});
        events_.send(RouteEvent{route_id, RouteEvent::Ended{HostReason{kNoDeviceTransportReason}}});
        lock.lock();
    }
}

}  // namespace host
