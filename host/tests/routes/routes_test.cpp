/*
 * Exercises RouteHub with the demo device provider, the default provider, the launch-time choice
 * between them and a scripted provider. Each test submits route requests and waits on the hub's
 * wake descriptor for the RouteEvents it emits. Pictures are checked by decoding each packet with
 * a fresh H264Decoder and sampling pixels, so every packet must decode on its own. The scripted
 * provider lets a test post raw events and see which requests and events the hub passes on or
 * refuses. Thread counts read from /proc show whether a destroyed hub leaves a worker running.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "host/h264/h264_decoder.h"
#include "host/routes/default_route_provider.h"
#include "host/routes/demo_device_provider.h"
#include "host/routes/route_hub.h"
#include "host/routes/route_provider_choice.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A small surface and a 15 ms frame interval keep decoding cheap and tests fast; the consent delay
// is also checked as a lower bound on when pictures start.
constexpr DemoDeviceOptions kSmallDemo{.width = 160, .height = 96, .consent_delay = 60ms, .frame_interval = 15ms};

RouteProviderFactory demo_factory(DemoDeviceOptions options = kSmallDemo) {
    // The hub calls the factory with its event sender, which the provider keeps to report events.
    return [options](RouteEventSender events) -> std::unique_ptr<RouteProvider> {
        return std::make_unique<DemoDeviceProvider>(std::move(events), options);
    };
}

std::size_t thread_count() {
    // Each entry under /proc/self/task is one thread of this process, so the count is the
    // process's current thread count.
    const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
    return static_cast<std::size_t>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// Waits on the hub's wake descriptor, as the host's loop does, until `done` holds for the
// events taken so far or the deadline passes.
std::vector<RouteEvent> take_until(RouteHub& hub, const std::function<bool(const std::vector<RouteEvent>&)>& done,
                                   std::chrono::milliseconds within = 5000ms) {
    std::vector<RouteEvent> taken;
    const auto deadline = Clock::now() + within;
    // done is checked before the first wait, so a predicate already true returns at once; on
    // timeout the partial list is returned and callers check it.
    while (!done(taken) && Clock::now() < deadline) {
        // The 50 ms poll timeout bounds each wait, so the deadline is noticed even if the
        // descriptor is never signalled.
        pollfd fd{hub.wake_fd(), POLLIN, 0};
        ::poll(&fd, 1, 50);
        for (auto& event : hub.take_events()) taken.push_back(std::move(event));
    }
    return taken;
}

template <class Kind>
std::size_t count_of(const std::vector<RouteEvent>& events, std::uint64_t route_id) {
    std::size_t n = 0;
    // The bool adds as 0 or 1, counting events of that kind for that route only.
    for (const auto& e : events) n += e.route_id == route_id && std::holds_alternative<Kind>(e.body);
    return n;
}

std::vector<RouteEvent::Packet> packets_of(const std::vector<RouteEvent>& events, std::uint64_t route_id) {
    std::vector<RouteEvent::Packet> packets;
    for (const auto& e : events) {
        if (e.route_id != route_id) continue;
        if (const auto* p = std::get_if<RouteEvent::Packet>(&e.body)) packets.push_back(*p);
    }
    return packets;
}

std::optional<RgbaFrame> decode_alone(const RouteEvent::Packet& packet) {
    // A fresh decoder per packet means success proves the packet needs no earlier packet to
    // decode.
    auto decoder = H264Decoder::create();
    EXPECT_TRUE(decoder.ok());
    auto frame = decoder->decode(packet.bytes);
    EXPECT_TRUE(frame.ok()) << frame.error();
    // Nullopt covers both a failed decode and a decode that produced no frame.
    return frame.ok() ? std::move(*frame) : std::nullopt;
}

struct Pixel {
    int r, g, b;
};

Pixel pixel_at(const RgbaFrame& frame, std::uint32_t x, std::uint32_t y) {
    // Rows are width pixels of 4 bytes each; (40, 30) in a 160-wide frame starts at (30*160+40)*4
    // = 19360. The fourth byte is not read.
    const auto* p = frame.pixels.get() + (std::size_t{y} * frame.width + x) * 4;
    return {p[0], p[1], p[2]};
}

// Each channel may be off by up to 40, since pictures from a lossy codec do not come back with
// exact colours.
bool near(Pixel p, Pixel want, int tolerance = 40) {
    return std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
           std::abs(p.b - want.b) <= tolerance;
}

// Decodes each new packet of the route once until a picture satisfies `wanted`.
bool wait_for_picture(RouteHub& hub, std::uint64_t route_id, const std::function<bool(const RgbaFrame&)>& wanted) {
    // decoded lives outside the predicate, so each call resumes after the packets already checked
    // instead of decoding them again.
    std::size_t decoded = 0;
    bool found = false;
    take_until(hub, [&](const auto& events) {
        const auto packets = packets_of(events, route_id);
        for (; decoded < packets.size() && !found; ++decoded) {
            const auto frame = decode_alone(packets[decoded]);
            found = frame && wanted(*frame);
        }
        return found;
    });
    return found;
}

OpenDeviceRoute open_route(std::uint64_t id) {
    return {id, EndpointKey{{1, 2, 3}}};
}

TEST(DemoDevice, AnnouncesTheSurfaceThenStreamsPicturesThatDecodeOnTheirOwn) {
    RouteHub hub(demo_factory());
    const auto opened_at = Clock::now();
    hub.submit(open_route(7));
    const auto events = take_until(hub, [](const auto& e) { return packets_of(e, 7).size() >= 3; });
    // At least five events: Connecting, SurfaceReady and the three packets the wait asked for.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events[0], (RouteEvent{7, RouteEvent::Connecting{}}));
    EXPECT_EQ(events[1], (RouteEvent{7, RouteEvent::SurfaceReady{160, 96}}));
    // Pictures must not arrive before the configured consent delay has passed since the request.
    EXPECT_GE(Clock::now() - opened_at, kSmallDemo.consent_delay);
    // Any packet decodes with a fresh decoder, so keeping only the newest one is safe.
    for (const auto& packet : packets_of(events, 7)) {
        const auto frame = decode_alone(packet);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->width, 160u);
        EXPECT_EQ(frame->height, 96u);
    }
}

TEST(DemoDevice, PictureShowsThePointerButtonAndLastKey) {
    RouteHub hub(demo_factory());
    hub.submit(open_route(3));
    auto events = take_until(hub, [](const auto& e) { return !packets_of(e, 3).empty(); });
    // The newest packet before any input is the baseline; the sampled point must not be white yet.
    const auto before = decode_alone(packets_of(events, 3).back());
    ASSERT_TRUE(before.has_value());
    DemoSurface layout(160, 96);
    // The pointer is moved to 40.6, 30.2, which must show at pixel (40, 30).
    const std::uint32_t px = 40, py = 30;
    EXPECT_FALSE(near(pixel_at(*before, px, py), {255, 255, 255}));

    // Key down and up are both sent, and the picture must still show the last key after its
    // release.
    hub.submit(SendDeviceInput{3, {DeviceInput::PointerMove{40.6, 30.2}}});
    hub.submit(SendDeviceInput{3, {DeviceInput::Key{true, 30}}});
    hub.submit(SendDeviceInput{3, {DeviceInput::Key{false, 30}}});
    // KeyA is 30: bits 1 to 4 lit, bits 0 and 5 dark.
    const auto shows_input = [&](const RgbaFrame& f) {
        // Each bit of the key code has its own cell; DemoSurface gives its centre so the test
        // samples where the demo draws.
        const auto cell = [&](int bit) {
            return pixel_at(f, layout.key_cell_center_x(bit), layout.key_cell_center_y());
        };
        return near(pixel_at(f, px, py), {255, 255, 255}) && near(cell(1), {250, 210, 40}) &&
               near(cell(4), {250, 210, 40}) && near(cell(0), {20, 20, 20}) && near(cell(5), {20, 20, 20});
    };
    EXPECT_TRUE(wait_for_picture(hub, 3, shows_input)) << "no picture showed the pointer and KeyA";

    // After Engage and a left button press, the test waits for the point under the pointer to turn
    // red.
    hub.submit(SendDeviceInput{3, {DeviceInput::Engage{}}});
    hub.submit(SendDeviceInput{3, {DeviceInput::Button{true, kButtonLeft}}});
    const bool red = wait_for_picture(hub, 3, [&](const RgbaFrame& f) {
        return near(pixel_at(f, px, py), {255, 40, 40});
    });
    EXPECT_TRUE(red) << "the held left button did not show";
}

TEST(DemoDevice, ClosingOneRouteEndsItAndLeavesTheOtherStreaming) {
    RouteHub hub(demo_factory());
    hub.submit(open_route(1));
    hub.submit(open_route(2));
    take_until(hub, [](const auto& e) { return !packets_of(e, 1).empty() && !packets_of(e, 2).empty(); });
    EXPECT_EQ(hub.open_route_count(), 2u);

    hub.submit(CloseDeviceRoute{1});
    // Input for route 1 after its close must not produce any event.
    hub.submit(SendDeviceInput{1, {DeviceInput::Key{true, 30}}});  // too late: ignored
    // Exactly one Ended for route 1, and its reason is ControlChannelClosed.
    auto after = take_until(hub, [](const auto& e) { return count_of<RouteEvent::Ended>(e, 1) == 1; });
    ASSERT_EQ(count_of<RouteEvent::Ended>(after, 1), 1u);
    const auto ended = std::find_if(after.begin(), after.end(), [](const auto& e) {
        return e.route_id == 1 && std::holds_alternative<RouteEvent::Ended>(e.body);
    });
    EXPECT_EQ(std::get<RouteEvent::Ended>(ended->body).reason, EndReason{RouteLoss::ControlChannelClosed});
    // Nothing of route 1 follows its Ended; route 2 keeps going.
    after = take_until(hub, [](const auto& e) { return packets_of(e, 2).size() >= 3; });
    EXPECT_TRUE(packets_of(after, 1).empty());
    EXPECT_GE(packets_of(after, 2).size(), 3u);
    EXPECT_EQ(hub.open_route_count(), 1u);
}

TEST(DemoDevice, LeavesNoThreadBehindEvenWhenNobodyDrains) {
    const std::size_t threads_before = thread_count();
    {
        // Zero consent delay and 1 ms frames make all three routes produce events at once.
        RouteHub hub(demo_factory({.width = 64, .height = 48, .consent_delay = 0ms, .frame_interval = 1ms}), 4);
        hub.submit(open_route(1));
        hub.submit(open_route(2));
        hub.submit(open_route(3));
        // Small channel, never drained: the worker ends up waiting to deliver Connecting.
        std::this_thread::sleep_for(100ms);
        // While the hub lives it adds exactly one thread, shared by all three routes.
        EXPECT_EQ(thread_count(), threads_before + 1);
    }
    // Destroying the hub must stop and join that thread even while it is blocked delivering an
    // event.
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(DefaultProvider, EndsEveryRouteWithItsOwnReason) {
    const std::size_t threads_before = thread_count();
    {
        // false selects the default provider, which answers each route with Connecting and then
        // its own end reason.
        RouteHub hub(route_provider_for_launch(false));
        hub.submit(open_route(9));
        const auto events = take_until(hub, [](const auto& e) { return count_of<RouteEvent::Ended>(e, 9) > 0; });
        const std::vector<RouteEvent> expected = {
            {9, RouteEvent::Connecting{}},
            {9, RouteEvent::Ended{HostReason{kNoDeviceTransportReason}}},
        };
        EXPECT_EQ(events, expected);
        EXPECT_EQ(hub.open_route_count(), 0u);
    }
    // That hub also leaves no thread behind.
    EXPECT_EQ(thread_count(), threads_before);
}

TEST(RouteProviderChoice, DemoDeviceOnlyWhenAskedFor) {
    RouteHub hub(route_provider_for_launch(true));
    hub.submit(open_route(5));
    const auto events = take_until(hub, [](const auto& e) { return count_of<RouteEvent::SurfaceReady>(e, 5) > 0; });
    ASSERT_EQ(count_of<RouteEvent::SurfaceReady>(events, 5), 1u);
    // The demo device chosen at launch announces a 640x360 surface.
    EXPECT_EQ(events.back(), (RouteEvent{5, RouteEvent::SurfaceReady{640, 360}}));
}

// A provider that records what it was asked and lets the test speak for it.
class ScriptedProvider final : public RouteProvider {
public:
    // Shared by the factory lambda, the provider and the test: the requests the hub forwarded, in
    // order, and the event sender the hub gave the factory, which the test uses to post events as
    // the provider.
    struct Log {
        std::vector<RouteRequest> requests;
        RouteEventSender events;
    };
    explicit ScriptedProvider(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void open(const OpenDeviceRoute& r) override { log_->requests.push_back(r); }
    void send_input(const SendDeviceInput& r) override { log_->requests.push_back(r); }
    void close(const CloseDeviceRoute& r) override { log_->requests.push_back(r); }

private:
    std::shared_ptr<Log> log_;
};

TEST(RouteHub, PassesOnlyWhatBelongsToRoutesTheApplicationHolds) {
    auto log = std::make_shared<ScriptedProvider::Log>();
    RouteHub hub([log](RouteEventSender events) -> std::unique_ptr<RouteProvider> {
        log->events = std::move(events);
        return std::make_unique<ScriptedProvider>(log);
    });
    // Posts one event as the provider; the channel must accept it at once or the test stops.
    const auto post = [&](std::uint64_t id, auto body) {
        ASSERT_EQ(log->events.try_send({id, body}), channels::SendResult::Sent);
    };

    hub.submit_all({open_route(1), open_route(1), SendDeviceInput{2, {DeviceInput::Engage{}}}, CloseDeviceRoute{2},
                    open_route(2), SendDeviceInput{1, {DeviceInput::Engage{}}}, CloseDeviceRoute{1},
                    SendDeviceInput{1, {DeviceInput::Engage{}}}, CloseDeviceRoute{1}});
    // Only the first open of 1, the open of 2 and route 1's input and close get through; route 2's
    // input and close came before its open, and the last two arrived after route 1 was closing.
    const std::vector<RouteRequest> forwarded = {open_route(1), open_route(2),
                                                 SendDeviceInput{1, {DeviceInput::Engage{}}}, CloseDeviceRoute{1}};
    EXPECT_EQ(log->requests, forwarded);

    post(1, RouteEvent::Packet{{1, 2, 3}});                       // route 1 is closing
    post(4, RouteEvent::Connecting{});                            // never opened
    post(2, RouteEvent::SurfaceReady{kMaxSurfaceSide + 1, 2});    // too wide
    post(1, RouteEvent::Ended{RouteLoss::ControlChannelClosed});  // closing route's last word
    post(1, RouteEvent::Packet{{4}});                             // after its Ended
    post(2, RouteEvent::Packet{{5}});                             // route 2 already ended by the hub
    // Of six posts only two come out: the hub's own end of route 2, in place of its oversized
    // SurfaceReady, and route 1's Ended.
    const auto events = hub.take_events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].route_id, 2u);
    const auto* refused = std::get_if<RouteEvent::Ended>(&events[0].body);
    ASSERT_NE(refused, nullptr);
    // kMaxSurfaceSide + 1 is 16385, as the message shows.
    EXPECT_EQ(refused->reason, EndReason{HostReason{"Device offered a 16385x2 surface, larger than this host shows"}});
    EXPECT_EQ(events[1], (RouteEvent{1, RouteEvent::Ended{RouteLoss::ControlChannelClosed}}));
    // When the hub ends route 2 itself, it also tells the provider to close it.
    EXPECT_EQ(log->requests.back(), RouteRequest{CloseDeviceRoute{2}});
    EXPECT_EQ(hub.open_route_count(), 0u);
}

TEST(RouteHub, SurfaceLimits) {
    struct Case {
        std::uint32_t width, height;
        bool allowed;
    };
    // Each side must be 1 to 16384; 4096x4096 and 16384x1024 both hold 16,777,216 pixels and pass,
    // while 4097x4096 holds 16,781,312 and fails, which fits an area cap as well.
    const std::vector<Case> cases = {{1, 1, true},        {640, 360, true},  {4096, 4096, true},
                                     {16384, 1024, true}, {0, 10, false},    {10, 0, false},
                                     {16385, 1, false},   {1, 16385, false}, {4097, 4096, false}};
    for (const auto& c : cases)
        EXPECT_EQ(surface_size_allowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
}

}  // namespace
}  // namespace host
