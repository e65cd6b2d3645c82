// A viewer's route hub reaching a sharing machine over TCP inside a network of the test's own.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/h264/h264_decoder.h"
#include "host/routes/direct_route_provider.h"
#include "host/routes/route_hub.h"
#include "host/share/share_server.h"
#include "host/tests/link/test_identity.h"
#include "tools/testsupport/namespaces.h"

namespace host {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::identity_of;

// Seeds 1 and 2, so the viewer's and the sharer's keys are fixed and distinct.
const MachineIdentity kViewer = identity_of(1);
const MachineIdentity kSharer = identity_of(2);

// The input that reached the screens the sharer made, copied under a lock of the test's own
// since the sharer's connection threads deliver it.
struct Screens {
    // Guards input, which connection threads write in inject while the test thread reads it
    // through last_input.
    std::mutex mutex;
    DemoInputState input;
    DemoInputState last_input() {
        std::lock_guard lock(mutex);
        return input;
    }
};

class WatchedScreen final : public SharedScreen {
public:
    // Only a reference is kept, so screens must outlive the screen.
    explicit WatchedScreen(Screens& screens) : screens_(screens) {}
    std::uint32_t width() const override { return screen_.width(); }
    std::uint32_t height() const override { return screen_.height(); }
    base::Result<std::span<const std::uint8_t>> capture() override { return screen_.capture(); }
    // The DemoScreen is updated first, then its resulting input state is copied into the shared
    // record under the lock.
    void inject(const DeviceInput& input) override {
        screen_.inject(input);
        std::lock_guard lock(screens_.mutex);
        screens_.input = screen_.input();
    }

private:
    Screens& screens_;
    DemoScreen screen_{160, 96};
};

// A screen that changes only when the test says so.
struct Stillness {
    // Starts true so the first picture is captured; capture clears it, and only the test sets it
    // again.
    std::atomic<bool> dirty{true};
};

class StillScreen final : public SharedScreen {
public:
    explicit StillScreen(Stillness& stillness) : stillness_(stillness) {}
    std::uint32_t width() const override { return screen_.width(); }
    std::uint32_t height() const override { return screen_.height(); }
    // The server sees a change only while the flag is set, so a test can hold the screen still.
    bool changed() override { return stillness_.dirty; }
    base::Result<std::span<const std::uint8_t>> capture() override {
        stillness_.dirty = false;
        return screen_.capture();
    }
    void inject(const DeviceInput&) override {}

private:
    Stillness& stillness_;
    DemoScreen screen_{160, 96};
};

template <class Screen, class Watch>
std::unique_ptr<ShareServer> start_sharer_of(Watch& watch) {
    // Port 0 lets the system choose a free port, read back through port(); the screen factory
    // holds watch by reference, so watch must outlive the server.
    auto server = ShareServer::start(ShareSettings{
        .identity = kSharer,
        .port = 0,
        .screen = [&watch]() -> base::Result<std::unique_ptr<SharedScreen>> {
            return std::unique_ptr<SharedScreen>(std::make_unique<Screen>(watch));
        },
        .frame_interval = 15ms,
        .changed = {},
    });
    // On failure the error is reported and null returned; callers ASSERT on the result.
    EXPECT_TRUE(server) << (server ? "" : server.error());
    return server ? std::move(*server) : nullptr;
}

std::unique_ptr<ShareServer> start_sharer(Screens& screens) {
    return start_sharer_of<WatchedScreen>(screens);
}

RouteProviderFactory viewer_reaching(std::vector<std::string> addresses) {
    // Every endpoint key resolves to the same fixed address list, so each test decides which
    // addresses the viewer tries.
    return [addresses](RouteEventSender events) -> std::unique_ptr<RouteProvider> {
        return std::make_unique<DirectRouteProvider>(
            std::move(events), DirectRouteSettings{kViewer, "Ana's laptop",
                                                   [addresses](const EndpointKey&) { return addresses; }, 2000ms});
    };
}

// Takes events until `done` holds for them or the generous deadline passes.
bool take_until(RouteHub& hub, std::vector<RouteEvent>& taken, const std::function<bool()>& done,
                std::chrono::milliseconds within = 10s) {
    const auto deadline = Clock::now() + within;
    // done runs before each wait, and false means the deadline passed with done still false; the
    // 20 ms poll keeps the deadline checked.
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        pollfd fd{hub.wake_fd(), POLLIN, 0};
        ::poll(&fd, 1, 20);
        for (auto& event : hub.take_events()) taken.push_back(std::move(event));
    }
    return true;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds within = 10s) {
    const auto deadline = Clock::now() + within;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        // Polls every 10 ms for state that other threads change, such as the sharer's viewer list.
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

const RouteEvent::Ended* ended_of(const std::vector<RouteEvent>& events) {
    for (const auto& e : events) {
        // Returns the first Ended, or null while the route is still open.
        if (auto* ended = std::get_if<RouteEvent::Ended>(&e.body)) return ended;
    }
    return nullptr;
}

void in_own_network(const std::function<void()>& body) {
    // Runs body with no files and a network of its own, so every bind and connect in these tests
    // stays inside it.
    testsupport::run_in_private_system(testsupport::PrivateSystem{.files = {}, .own_network = true}, body);
}

TEST(ShareRoute, AllowedViewerSeesTheScreenSendsInputAndIsRevoked) {
    in_own_network([] {
        Screens screens;
        auto sharer = start_sharer(screens);
        ASSERT_TRUE(sharer);
        const std::string address = "127.0.0.1:" + std::to_string(sharer->port());
        RouteHub hub(viewer_reaching({"127.0.0.1:1", address}));  // the first address refuses
        hub.submit(OpenDeviceRoute{7, kSharer.key});
        std::vector<RouteEvent> events;

        // The sharer's user is asked about the key the handshake proved and the given name.
        ASSERT_TRUE(wait_for([&] { return !sharer->viewers().empty(); }));
        const ShareViewer asking = sharer->viewers().front();
        EXPECT_EQ(asking.question, (ConsentQuestion{kViewer.key, "Ana's laptop"}));
        EXPECT_EQ(asking.state, ShareViewer::State::Asking);
        ASSERT_TRUE(take_until(hub, events, [&] { return !events.empty(); }));
        EXPECT_TRUE(std::holds_alternative<RouteEvent::Connecting>(events.front().body));
        // A further 100 ms without an answer must still bring nothing beyond Connecting.
        std::this_thread::sleep_for(100ms);
        for (auto& event : hub.take_events()) events.push_back(std::move(event));
        EXPECT_EQ(events.size(), 1u) << "nothing but Connecting before consent";

        sharer->answer(asking.id, true);
        auto decoder = H264Decoder::create();
        ASSERT_TRUE(decoder);
        std::optional<RgbaFrame> frame;
        // The predicate rescans every event on each call, so packet bytes are cleared after
        // decoding to give each packet to the one decoder once and in order.
        ASSERT_TRUE(take_until(hub, events, [&] {
            for (auto& e : events) {
                if (auto* packet = std::get_if<RouteEvent::Packet>(&e.body)) {
                    auto decoded = decoder->decode(packet->bytes);
                    EXPECT_TRUE(decoded) << decoded.error();
                    // A decode can succeed without producing a frame; only a real frame ends the
                    // wait.
                    if (decoded && *decoded) frame = std::move(**decoded);
                    packet->bytes.clear();
                }
            }
            return frame.has_value();
        }));
        // SurfaceReady must directly follow Connecting and carry the sharer's 160x96 screen.
        ASSERT_TRUE(std::holds_alternative<RouteEvent::SurfaceReady>(events[1].body));
        EXPECT_EQ(std::get<RouteEvent::SurfaceReady>(events[1].body), (RouteEvent::SurfaceReady{160, 96}));
        EXPECT_EQ(frame->width, 160u);
        EXPECT_EQ(sharer->viewers().front().state, ShareViewer::State::Sharing);

        hub.submit(SendDeviceInput{7, DeviceInput{DeviceInput::PointerMove{40, 30}}});
        hub.submit(SendDeviceInput{7, DeviceInput{DeviceInput::Key{true, 30}}});
        // Input reaches the WatchedScreen on a connection thread, so the test polls the copied
        // state until both the key and the pointer's x match.
        ASSERT_TRUE(wait_for([&] {
            const DemoInputState input = screens.last_input();
            return input.last_key == 30 && input.pointer && input.pointer->x == 40;
        })) << "the input never reached the shared screen";

        // A revoke after consent ends the viewer's route with TargetRevokedControl and removes the
        // viewer from the sharer's list.
        sharer->revoke(asking.id);
        ASSERT_TRUE(take_until(hub, events, [&] { return ended_of(events) != nullptr; }));
        EXPECT_EQ(ended_of(events)->reason, EndReason{RouteLoss::TargetRevokedControl});
        EXPECT_TRUE(wait_for([&] { return sharer->viewers().empty(); }));
    });
}

TEST(ShareRoute, RefusalsAndLossesEndTheViewersRouteWithTheirReason) {
    in_own_network([] {
        Screens screens;
        auto sharer = start_sharer(screens);
        ASSERT_TRUE(sharer);
        const std::string address = "127.0.0.1:" + std::to_string(sharer->port());
        struct Case {
            const char* what;
            EndpointKey key;
            std::vector<std::string> addresses;
            std::function<void()> sharer_acts;
            EndReason reason;
        };
        // Cases run in order against one shared sharer; "sharer goes away" destroys it, so it must
        // stay last. The "another key" case fails on the key check alone, and an empty address
        // list ends the route with its own reason.
        const Case cases[] = {
            {"declined",
             kSharer.key,
             {address},
             [&] {
                 ASSERT_TRUE(wait_for([&] { return !sharer->viewers().empty(); }));
                 sharer->answer(sharer->viewers().front().id, false);
             },
             HostReason{"The device's user declined the request"}},
            {"another key at the address",
             identity_of(9).key,
             {address},
             [] {},
             HostReason{"The device's key does not match its endpoint id"}},
            {"nothing published",
             kSharer.key,
             {},
             [] {},
             HostReason{"The device has published no address to reach it at"}},
            {"sharer goes away",
             kSharer.key,
             {address},
             [&] {
                 ASSERT_TRUE(wait_for([&] { return !sharer->viewers().empty(); }));
                 // Destroying the server while the viewer waits for consent ends the route as
                 // TargetDisconnected.
                 sharer.reset();
             },
             RouteLoss::TargetDisconnected},
        };
        for (const Case& c : cases) {
            RouteHub hub(viewer_reaching(c.addresses));
            hub.submit(OpenDeviceRoute{1, c.key});
            // sharer_acts runs on the test thread after the open is submitted, while the provider
            // connects.
            c.sharer_acts();
            std::vector<RouteEvent> events;
            ASSERT_TRUE(take_until(hub, events, [&] { return ended_of(events) != nullptr; })) << c.what;
            EXPECT_EQ(ended_of(events)->reason, c.reason) << c.what;
        }
    });
}

TEST(ShareRoute, ClosingTheRouteEndsItOnBothSides) {
    in_own_network([] {
        Screens screens;
        auto sharer = start_sharer(screens);
        ASSERT_TRUE(sharer);
        RouteHub hub(viewer_reaching({"127.0.0.1:" + std::to_string(sharer->port())}));
        hub.submit(OpenDeviceRoute{2, kSharer.key});
        ASSERT_TRUE(wait_for([&] { return !sharer->viewers().empty(); }));
        sharer->answer(sharer->viewers().front().id, true);
        std::vector<RouteEvent> events;
        // Waiting for SurfaceReady ensures consent has taken effect before the close.
        ASSERT_TRUE(take_until(hub, events, [&] {
            return std::any_of(events.begin(), events.end(),
                               [](auto& e) { return std::holds_alternative<RouteEvent::SurfaceReady>(e.body); });
        }));
        // A close from the viewer reaches the sharer, which then drops the viewer from its list.
        hub.submit(CloseDeviceRoute{2});
        ASSERT_TRUE(take_until(hub, events, [&] { return ended_of(events) != nullptr; }));
        EXPECT_EQ(ended_of(events)->reason, EndReason{RouteLoss::ControlChannelClosed});
        EXPECT_TRUE(wait_for([&] { return sharer->viewers().empty(); }));
    });
}

// The pictures among `events`, taken out of them.
std::vector<RouteEvent::Packet> take_packets(std::vector<RouteEvent>& events) {
    std::vector<RouteEvent::Packet> packets;
    for (auto& e : events) {
        if (auto* packet = std::get_if<RouteEvent::Packet>(&e.body)) packets.push_back(std::move(*packet));
    }
    // Packets are moved out first and their events then erased, leaving only non-picture events in
    // events.
    std::erase_if(events, [](auto& e) { return std::holds_alternative<RouteEvent::Packet>(e.body); });
    return packets;
}

TEST(ShareRoute, AStillScreenSendsNoPicturesUntilItChangesOrTheViewerAsks) {
    in_own_network([] {
        Stillness stillness;
        auto sharer = start_sharer_of<StillScreen>(stillness);
        ASSERT_TRUE(sharer);
        RouteHub hub(viewer_reaching({"127.0.0.1:" + std::to_string(sharer->port())}));
        hub.submit(OpenDeviceRoute{3, kSharer.key});
        ASSERT_TRUE(wait_for([&] { return !sharer->viewers().empty(); }));
        sharer->answer(sharer->viewers().front().id, true);
        std::vector<RouteEvent> events;
        std::vector<RouteEvent::Packet> packets;
        // Each call replaces packets with whatever has arrived and returns once at least one
        // picture came.
        const auto next_packets = [&] {
            return take_until(hub, events, [&] {
                packets = take_packets(events);
                return !packets.empty();
            });
        };
        ASSERT_TRUE(next_packets());
        // The first picture after consent is intra.
        EXPECT_TRUE(packets.front().intra);

        // Many picture intervals of a still screen.
        std::this_thread::sleep_for(300ms);
        // That is twenty 15 ms frame intervals with changed() reporting false, and no picture may
        // have come.
        for (auto& event : hub.take_events()) events.push_back(std::move(event));
        EXPECT_EQ(take_packets(events).size(), 0u) << "pictures of a screen that did not change";

        // One change yields exactly one non-intra picture, since capture clears the flag again.
        stillness.dirty = true;
        ASSERT_TRUE(next_packets()) << "a change never reached the viewer";
        EXPECT_EQ(packets.size(), 1u);
        EXPECT_FALSE(packets.front().intra);

        // The viewer's refresh request brings an intra picture even though the screen has not
        // changed.
        hub.submit(RefreshDevicePicture{3});
        ASSERT_TRUE(next_packets()) << "the viewer asked for a picture and got none";
        EXPECT_TRUE(packets.front().intra);
    });
}

TEST(ShareRoute, StrangersHoldingConnectionsOpenCannotCrowdOutTheUser) {
    in_own_network([] {
        Screens screens;
        auto sharer = start_sharer(screens);
        ASSERT_TRUE(sharer);
        // Connects straight to the sharer's port, bypassing the route hub, to open connections
        // that never send.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(sharer->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::vector<int> idle;
        for (int i = 0; i < 8; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            // Each connect must succeed, yet none of these sockets ever sends a byte.
            ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            idle.push_back(fd);
        }
        const std::vector<std::string> addresses{"127.0.0.1:" + std::to_string(sharer->port())};
        {
            // Eight connections that say nothing fill the server: a ninth is turned away.
            RouteHub hub(viewer_reaching(addresses));
            hub.submit(OpenDeviceRoute{1, kSharer.key});
            std::vector<RouteEvent> events;
            ASSERT_TRUE(take_until(hub, events, [&] { return ended_of(events) != nullptr; }));
            // The turned-away viewer sees its route end as TargetDisconnected.
            EXPECT_EQ(ended_of(events)->reason, EndReason{RouteLoss::TargetDisconnected});
        }
        // Once they are gone the user is asked again; the server notices the closes in its own time.
        for (int fd : idle) ::close(fd);
        std::unique_ptr<RouteHub> hub;
        // Each attempt replaces the hub, ending the previous try, and waits up to 1 s for the
        // sharer to list a viewer; the outer wait allows 10 s of attempts.
        EXPECT_TRUE(wait_for([&] {
            hub = std::make_unique<RouteHub>(viewer_reaching(addresses));
            hub->submit(OpenDeviceRoute{2, kSharer.key});
            return wait_for([&] { return !sharer->viewers().empty(); }, 1s);
        })) << "the user was never asked";
    });
}

}  // namespace
}  // namespace host
