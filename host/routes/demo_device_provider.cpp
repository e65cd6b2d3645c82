/*
 * Simulates devices on one worker thread. open, close and send_input only record requests under
 * the mutex; run takes them in batches and keeps each route's LiveRoute in a map that only the
 * worker touches. advance waits for consent_at, then creates an encoder and surface and announces
 * SurfaceReady, and from then on renders and encodes one frame per frame_interval. The worker
 * sleeps until the earliest consent or frame deadline, or until a new request or the destructor
 * wakes it.
 */
#include "host/routes/demo_device_provider.h"

#include <pthread.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "host/h264/h264_encoder.h"

namespace host {

using Clock = std::chrono::steady_clock;

struct DemoDeviceProvider::LiveRoute {
    Clock::time_point consent_at{};
    Clock::time_point next_frame_at{};
    std::optional<H264Encoder> encoder{};  // set once the surface is shared
    std::optional<DemoSurface> surface{};
    std::uint64_t frame_number = 0;
    bool ended = false;
};

DemoDeviceProvider::DemoDeviceProvider(RouteEventSender events, DemoDeviceOptions options)
    : events_(std::move(events)), options_(options), worker_([this] { run(); }) {}

DemoDeviceProvider::~DemoDeviceProvider() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void DemoDeviceProvider::open(const OpenDeviceRoute& request) {
    {
        std::lock_guard lock(mutex_);
        opened_.push_back(request.route_id);
        // try_emplace starts a new route with default input and leaves an existing id's input as
        // it is.
        inputs_.try_emplace(request.route_id);
    }
    wake_.notify_one();
}

void DemoDeviceProvider::send_input(const SendDeviceInput& request) {
    std::lock_guard lock(mutex_);
    if (auto found = inputs_.find(request.route_id); found != inputs_.end()) found->second.apply(request.input);
}

void DemoDeviceProvider::close(const CloseDeviceRoute& request) {
    {
        std::lock_guard lock(mutex_);
        closed_.push_back(request.route_id);
        // Once erased, later input for this id is ignored by send_input.
        inputs_.erase(request.route_id);
    }
    wake_.notify_one();
}

void DemoDeviceProvider::run() {
    pthread_setname_np(pthread_self(), "host-demo-dev");
    std::map<std::uint64_t, LiveRoute> live;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto opened = std::exchange(opened_, {});
        const auto closed = std::exchange(closed_, {});
        // A copy of the whole input map, so advance reads a consistent snapshot without holding
        // the lock.
        const auto inputs = inputs_;
        lock.unlock();

        // Encoding and waiting sends happen outside the lock: the UI thread only ever waits
        // for a request to be recorded.
        const auto now = Clock::now();
        for (const auto id : opened) {
            // A duplicate open of a live id is skipped, so Connecting is sent once per route.
            if (!live.try_emplace(id, LiveRoute{.consent_at = now + options_.consent_delay}).second) continue;
            events_.send(RouteEvent{id, RouteEvent::Connecting{}});
        }
        for (const auto id : closed) {
            // Opens are handled first, so an open and a close in the same batch still yield
            // Connecting then Ended; a close for an id that is not live sends nothing.
            if (live.erase(id) == 0) continue;
            events_.send(RouteEvent{id, RouteEvent::Ended{RouteLoss::ControlChannelClosed}});
        }
        auto wake_at = Clock::time_point::max();
        for (auto it = live.begin(); it != live.end();) {
            const auto input = inputs.find(it->first);
            advance(it->first, it->second, input != inputs.end() ? input->second : DemoInputState{}, now);
            if (it->second.ended) {
                it = live.erase(it);
                continue;
            }
            // Routes still waiting for consent wake at consent_at, sharing routes at their next
            // frame.
            wake_at = std::min(wake_at, it->second.encoder ? it->second.next_frame_at : it->second.consent_at);
            ++it;
        }

        lock.lock();
        // Requests that arrived while unlocked were notified before this wait, so the loop goes
        // round again instead of sleeping through them.
        if (stopping_ || !opened_.empty() || !closed_.empty()) continue;
        if (wake_at == Clock::time_point::max()) {
            // No live route means no deadline: sleep until a request or stop.
            wake_.wait(lock);
        } else {
            wake_.wait_until(lock, wake_at);
        }
    }
}

void DemoDeviceProvider::advance(std::uint64_t route_id, LiveRoute& route, const DemoInputState& input,
                                 Clock::time_point now) {
    if (!route.encoder) {
        if (now < route.consent_at) return;
        auto encoder = H264Encoder::create(
            {.width = options_.width,
             .height = options_.height,
             .frame_rate = 1000.0f / static_cast<float>(std::max<long long>(options_.frame_interval.count(), 1)),
             .intra_period = 1});
        if (!encoder) {
            events_.send(RouteEvent{route_id, RouteEvent::Ended{HostReason{"Demo device could not share its surface: " +
                                                                           encoder.error()}}});
            route.ended = true;
            return;
        }
        route.encoder.emplace(std::move(encoder).value());
        route.surface.emplace(options_.width, options_.height);
        route.next_frame_at = now;
        events_.send(RouteEvent{route_id, RouteEvent::SurfaceReady{options_.width, options_.height}});
    }
    if (now < route.next_frame_at) return;
    // Late by more than a frame (a slow machine): keep the pace instead of catching up in a burst.
    route.next_frame_at = std::max(route.next_frame_at + options_.frame_interval, now);
    // frame_number counts rendered frames and drives the surface's animation.
    auto packet = route.encoder->encode_rgba(route.surface->render(route.frame_number++, input));
    // A failed or empty encode skips this frame only; the next frame time has already advanced.
    if (!packet || packet->empty()) return;
    // try_send drops the packet when the channel will not take it, so the worker never blocks on a
    // slow consumer; the next packet still decodes on its own.
    events_.try_send(RouteEvent{route_id, RouteEvent::Packet{std::move(packet).value(), true}});
}

}  // namespace host
