/*
 * Drives a ViewerLink and a SharerLink against each other in memory and checks the RouteEvents the
 * viewer reports and the state the sharer exposes. Route::pump moves each side's output into the
 * other until both are idle. The tests cover the consent gate, the ways a route ends and which
 * reason each side records, and how pictures are dropped when the sharer's transport falls behind
 * or the viewer loses one. The last test covers a viewer that expects another device's key. Each
 * test builds its own Route, so no state is shared between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/link/sharer_link.h"
#include "host/link/viewer_link.h"
#include "host/tests/link/test_identity.h"

namespace host {
namespace {

using testing::identity_of;

// Both identities come from a seed of one repeated byte, so they are identical in every run; the
// viewer is told to expect kSharer's key.
const MachineIdentity kViewer = identity_of(1);
const MachineIdentity kSharer = identity_of(2);
constexpr std::uint64_t kRoute = 5;
// 1 << 20 is 1,048,576 bytes per turn, far above any message here, so the default pump never holds
// the sharer back.
constexpr std::size_t kPlenty = 1 << 20;

// Both ends of one route, plus every viewer event gathered across all pumps, so tests can compare
// the whole history in order.
struct Route {
    ViewerLink viewer;
    SharerLink sharer;
    std::vector<RouteEvent> events;
    bool sharer_closed_transport = false;

    // Carries bytes both ways until both ends fall silent; `budget` is what the sharer's
    // transport takes per turn.
    void pump(std::size_t budget = kPlenty) {
        // Fifty rounds bound the exchange: output that never stops falls through to the FAIL
        // instead of looping forever.
        for (int round = 0; round < 50; ++round) {
            auto up = viewer.take_output();
            auto down = sharer.take_output(budget);
            // Events are drained before the silence check, so events raised by the last delivery
            // are still collected on the round that returns.
            for (auto& e : viewer.take_events()) events.push_back(std::move(e));
            if (up.empty() && down.empty()) return;
            sharer.receive(up);
            viewer.receive(down);
        }
        FAIL() << "the ends never fell silent";
    }
};

// The viewer gets the route id, its own identity, the key it will accept from the far end and the
// name the sharer's user will see.
Route open_route() {
    auto viewer = ViewerLink::create(kRoute, kViewer, kSharer.key, "Ana's laptop");
    auto sharer = SharerLink::create(kSharer);
    EXPECT_TRUE(viewer && sharer);
    return Route{std::move(*viewer), std::move(*sharer), {}, false};
}

RouteEvent ended(EndReason reason) {
    return RouteEvent{kRoute, RouteEvent::Ended{std::move(reason)}};
}

// The last byte is the sequence, cut to eight bits, so a packet's bytes show which picture got
// through; picture(3, true) arrives ending in 3.
PictureMessage picture(std::uint32_t sequence, bool intra) {
    return PictureMessage{sequence, intra, {0, 0, 0, 1, static_cast<std::uint8_t>(sequence)}};
}

TEST(RouteLink, ConsentThenSurfacePicturesAndInputUntilRevoked) {
    Route r = open_route();
    r.pump();
    // Encryption is up, but nothing is shown or accepted before the user answers.
    ASSERT_EQ(r.events, (std::vector<RouteEvent>{{kRoute, RouteEvent::Connecting{}}}));
    ASSERT_EQ(r.sharer.question(), (ConsentQuestion{kViewer.key, "Ana's laptop"}));
    r.viewer.send_input(DeviceInput{DeviceInput::Key{true, 30}});  // too early: not sent
    r.sharer.send_picture(picture(0, true));                       // too early: not sent
    // This pump shows the early input and picture were refused rather than queued: the sharer is
    // still open and only Connecting was reported.
    r.pump();
    EXPECT_FALSE(r.sharer.ended());
    EXPECT_EQ(r.events.size(), 1u);

    r.sharer.allow(1920, 1080);
    r.sharer.send_picture(picture(1, true));
    r.sharer.send_picture(picture(2, false));  // replaces 1 while nothing was sent: dropped
    // After this pump neither picture 1 nor 2 appears; the first packet the viewer reports is
    // intra picture 3.
    r.pump();
    r.sharer.send_picture(picture(3, true));
    r.pump();
    r.sharer.send_picture(picture(4, false));
    r.pump();
    EXPECT_EQ(r.sharer.question(), std::nullopt);
    EXPECT_EQ(r.events, (std::vector<RouteEvent>{
                            {kRoute, RouteEvent::Connecting{}},
                            {kRoute, RouteEvent::SurfaceReady{1920, 1080}},
                            {kRoute, RouteEvent::Packet{{0, 0, 0, 1, 3}, true}},
                            {kRoute, RouteEvent::Packet{{0, 0, 0, 1, 4}}},
                        }));

    const std::vector<DeviceInput> input = {
        DeviceInput{DeviceInput::PointerMove{960.5, 10}},
        DeviceInput{DeviceInput::Engage{1}},
        DeviceInput{DeviceInput::Button{true, kButtonLeft}},
        DeviceInput{DeviceInput::Key{false, 30}},
    };
    // All four inputs go out in one pump, and take_input must return them unchanged and in order,
    // fractional x included.
    for (const auto& i : input) r.viewer.send_input(i);
    r.pump();
    EXPECT_EQ(r.sharer.take_input(), input);

    r.sharer.revoke();
    r.pump();
    // A revoke after consent ends the viewer with TargetRevokedControl; a revoke while still
    // asking reads as a decline, as the next test shows.
    EXPECT_EQ(r.events.back(), ended(RouteLoss::TargetRevokedControl));
    EXPECT_TRUE(r.viewer.ended());
    EXPECT_EQ(r.sharer.end_reason(), "Sharing was revoked");
}

TEST(RouteLink, EveryWayARouteEndsReachesTheRightSide) {
    struct Case {
        const char* what;
        std::function<void(Route&)> act;
        EndReason viewer_reason;
        std::string sharer_reason;
    };
    // When only the viewer's transport drops, the sharer is never told, so its end_reason stays
    // empty.
    const Case cases[] = {
        {"denied", [](Route& r) { r.sharer.deny(); }, HostReason{kConsentDeclinedReason}, "Sharing was declined"},
        {"revoked while asking", [](Route& r) { r.sharer.revoke(); }, HostReason{kConsentDeclinedReason},
         "Sharing was declined"},
        {"viewer closes", [](Route& r) { r.viewer.close(); }, RouteLoss::ControlChannelClosed,
         "The viewer closed the route"},
        {"sharer's transport drops", [](Route& r) { r.viewer.transport_closed(); }, RouteLoss::TargetDisconnected, ""},
    };
    for (const Case& c : cases) {
        Route r = open_route();
        r.pump();
        // act runs between two pumps so whatever it sends reaches the other side before the
        // checks.
        c.act(r);
        r.pump();
        ASSERT_FALSE(r.events.empty()) << c.what;
        EXPECT_EQ(r.events.back(), ended(c.viewer_reason)) << c.what;
        EXPECT_EQ(r.sharer.end_reason(), c.sharer_reason) << c.what;
        // Nothing follows an end.
        r.viewer.receive(std::vector<std::uint8_t>(10, 0));
        r.viewer.transport_closed();
        EXPECT_TRUE(r.viewer.take_events().empty()) << c.what;
    }
}

TEST(RouteLink, ASlowViewerGetsTheNewestPicturesAndAsksForIntraAfterALoss) {
    Route r = open_route();
    r.pump();
    r.sharer.allow(640, 360);
    r.pump();
    // The transport takes nothing while three pictures are made.
    r.sharer.send_picture(picture(1, true));
    (void)r.sharer.take_output(0);
    // The zero budget just before left picture 1 unsent, so pictures 2 and 3 find the transport
    // behind and cannot follow it.
    r.sharer.send_picture(picture(2, false));
    r.sharer.send_picture(picture(3, false));
    EXPECT_TRUE(r.sharer.take_intra_wanted());
    r.sharer.send_picture(picture(4, true));
    r.pump();
    // Only the newest intra picture, 4, reaches the viewer; 1, 2 and 3 never appear.
    EXPECT_EQ(r.events.back(), (RouteEvent{kRoute, RouteEvent::Packet{{0, 0, 0, 1, 4}, true}}));

    // The viewer's application could not take a packet: it asks for an intra picture.
    r.viewer.packet_lost();
    r.pump();
    EXPECT_TRUE(r.sharer.take_intra_wanted());
    // After a reported loss the non-intra picture 5 is withheld, so the last event stays packet 4
    // until intra picture 6 arrives.
    r.sharer.send_picture(picture(5, false));
    r.pump();
    EXPECT_EQ(r.events.back(), (RouteEvent{kRoute, RouteEvent::Packet{{0, 0, 0, 1, 4}, true}}));
    r.sharer.send_picture(picture(6, true));
    r.pump();
    EXPECT_EQ(r.events.back(), (RouteEvent{kRoute, RouteEvent::Packet{{0, 0, 0, 1, 6}, true}}));
}

TEST(RouteLink, AViewerPinnedToAnotherDeviceNeverAsks) {
    // The viewer expects identity_of(9)'s key while the far end proves kSharer's, so the handshake
    // fails before any consent question.
    auto viewer = ViewerLink::create(kRoute, kViewer, identity_of(9).key, "Ana's laptop");
    auto sharer = SharerLink::create(kSharer);
    ASSERT_TRUE(viewer && sharer);
    Route r{std::move(*viewer), std::move(*sharer), {}, false};
    r.pump();
    EXPECT_EQ(r.events.back(), ended(HostReason{"The device's key does not match its endpoint id"}));
    EXPECT_EQ(r.sharer.question(), std::nullopt);
}

}  // namespace
}  // namespace host
