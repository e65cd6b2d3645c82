/*
 * Tests DeviceSession from start to end. Starting it queues an OpenDeviceRoute under an id taken
 * from RouteIdCounter, route events change its status and surface size, and H.264 packets go to a
 * decode thread whose frames come back through take_frame. Helpers paint RGBA pictures in known
 * colours, encode them with H264Encoder and wrap them as route events on a chosen route id.
 * Several tests pass a DecoderFactory that blocks until it is released, so packets pile up before
 * decoding begins. The session queues its open, close and picture-refresh requests into the
 * caller's vector, either during the call or later through take_requests.
 */
#include "app/session/device_session.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "host/endpoint/endpoint_key.h"
#include "host/h264/h264_encoder.h"
#include "host/routes/demo_device_provider.h"
#include "host/routes/route_hub.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using Requests = std::vector<host::RouteRequest>;
using Rgb = std::array<std::uint8_t, 3>;

// The quadrants split at 32 across and 24 down, and every frame can be checked pixel by pixel.
constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;
// The colours differ clearly in each channel, so a frame with swapped channels or swapped
// quadrants falls outside the tolerance.
constexpr Rgb kRed{220, 30, 30};
constexpr Rgb kGreen{30, 200, 40};
constexpr Rgb kBlue{30, 40, 220};
constexpr Rgb kWhite{250, 250, 250};

// Every seed byte is 7, so each call gives the same key; the tests compare OpenDeviceRoute
// requests against it.
host::EndpointKey device_key() {
    host::EndpointSeed seed{};
    seed.fill(7);
    return host::endpoint_key_from_seed(seed);
}

std::string device_id() {
    return host::format_endpoint_id(device_key());
}

// Quadrants of distinct colours, so a frame that is mirrored, transposed or has its channels
// swapped fails.
std::vector<std::uint8_t> quadrants(Rgb top_left, Rgb top_right, Rgb bottom_left, Rgb bottom_right) {
    // Four bytes per pixel with no padding between rows: 64 * 48 * 4 = 12288 bytes.
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool left = x < kWidth / 2;
            const Rgb c = y < kHeight / 2 ? (left ? top_left : top_right) : (left ? bottom_left : bottom_right);
            // A pixel's offset is (y * 64 + x) * 4. For example, (40, 30) starts at byte 7840.
            std::uint8_t* p = &rgba[(std::size_t{y} * kWidth + x) * 4];
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    }
    return rgba;
}

std::vector<std::uint8_t> solid(Rgb colour) {
    return quadrants(colour, colour, colour, colour);
}

// Every packet an intra picture, so each one decodes on its own.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& rgba) {
    // A new encoder for every call, with intra_period 1, so each packet is an intra picture and
    // nothing depends on an earlier call.
    auto encoder = host::H264Encoder::create({.width = kWidth, .height = kHeight, .intra_period = 1});
    EXPECT_TRUE(encoder.ok()) << encoder.error();
    auto packet = encoder->encode_rgba(rgba);
    EXPECT_TRUE(packet.ok()) << packet.error();
    return std::move(packet).value();
}

host::RouteEvent packet_event(std::uint64_t route, std::vector<std::uint8_t> bytes) {
    // The flag is true because encode always produces intra pictures.
    return {route, host::RouteEvent::Packet{std::move(bytes), true}};
}

host::RouteEvent surface_event(std::uint64_t route, std::uint32_t w = kWidth, std::uint32_t h = kHeight) {
    return {route, host::RouteEvent::SurfaceReady{w, h}};
}

// Fails the current test if the host text is rejected; value() is then taken from a failed result.
DeviceSession start(RouteIdCounter& ids, Requests& outgoing, DecoderFactory factory = default_decoder_factory()) {
    auto session = start_device_session(device_id(), ids, outgoing, std::move(factory));
    EXPECT_TRUE(session.ok()) << session.error();
    return std::move(session).value();
}

// Polls every 2 ms until the deadline, so the decode thread has time to finish. An empty result
// means no frame arrived within the limit.
std::optional<DeviceFrame> wait_for_frame(DeviceSession& session, std::chrono::milliseconds limit = 2000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto frame = session.take_frame()) return frame;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

void expect_near(const DeviceFrame& frame, std::uint32_t x, std::uint32_t y, Rgb colour) {
    // Rows are found through the image's stride, not through kWidth, so any row padding is
    // honoured.
    const std::uint8_t* p = &frame.image->data()[y * frame.image->stride + std::size_t{x} * 4];
    for (int c = 0; c < 3; ++c) {
        // H.264 is lossy, so each channel only has to be within 12 of the painted value; alpha
        // must be exactly opaque.
        EXPECT_NEAR(p[c], colour[c], 12) << "channel " << c << " at " << x << "," << y;
    }
    EXPECT_EQ(p[3], 255);
}

// Threads of this process carrying the decode thread's name (the kernel keeps 15 bytes of it).
int decode_threads() {
    // The name is cut to 15 bytes, as the kernel stores it in comm, so that a longer
    // kDecodeThreadName still compares equal.
    const std::string wanted = std::string(kDecodeThreadName).substr(0, 15);
    int count = 0;
    // Each entry of /proc/self/task is one thread of this process.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == wanted) ++count;
    }
    return count;
}

// Thread exit is asynchronous, so the count is polled for up to 2 s before the wait gives up.
bool wait_for_decode_threads(int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (decode_threads() != wanted) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A fresh counter gives 1 and then 2, and each start queues its own open request under its id.
TEST(DeviceSessionStart, QueuesTheOpenRequestUnderTheNextRouteId) {
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession first = start(ids, outgoing);
    DeviceSession second = start(ids, outgoing);

    ASSERT_EQ(outgoing.size(), 2u);
    EXPECT_EQ(outgoing[0], host::RouteRequest(host::OpenDeviceRoute{1, device_key()}));
    EXPECT_EQ(outgoing[1], host::RouteRequest(host::OpenDeviceRoute{2, device_key()}));
    EXPECT_EQ(second.route_id(), 2u);
    EXPECT_EQ(first.status(), SessionStatus::connecting());
    // The size stays unknown until a SurfaceReady event arrives.
    EXPECT_FALSE(first.surface_size());
}

// The counter stops at the maximum instead of wrapping to 0: the last two takes both return max.
TEST(DeviceSessionStart, RouteIdsSaturate) {
    RouteIdCounter ids{std::numeric_limits<std::uint64_t>::max() - 1};
    EXPECT_EQ(ids.take(), std::numeric_limits<std::uint64_t>::max() - 1);
    EXPECT_EQ(ids.take(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(ids.take(), std::numeric_limits<std::uint64_t>::max());
}

TEST(DeviceSessionStart, HostTextMustBeExactlyAnEndpointId) {
    const std::string id = device_id();
    std::string upper = id;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {" " + id, id + "\n", upper, id.substr(1), std::string()}) {
        RouteIdCounter ids;
        Requests outgoing;
        auto session = start_device_session(text, ids, outgoing);
        ASSERT_FALSE(session.ok()) << "'" << text << "'";
        EXPECT_EQ(session.error(), "Orvi host must be an exact certified device endpoint id");
        EXPECT_TRUE(outgoing.empty());
        EXPECT_EQ(ids.next, 1u);
    }
}

TEST(DeviceSessionFrames, DecodedFramesKeepTheirSizeColoursAndIdentity) {
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing);

    // SurfaceReady on the session's own route makes it connected and records the size.
    EXPECT_TRUE(session.handle_route_event(surface_event(1)));
    EXPECT_EQ(session.status(), SessionStatus::connected());
    EXPECT_EQ(session.surface_size(), (SurfaceSize{kWidth, kHeight}));

    EXPECT_TRUE(session.handle_route_event(packet_event(1, encode(quadrants(kRed, kGreen, kBlue, kWhite)))));
    auto frame = wait_for_frame(session);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, kWidth);
    EXPECT_EQ(frame->height, kHeight);
    ASSERT_TRUE(frame->image && frame->image->consistent());
    EXPECT_EQ(frame->image->format, host::PixelFormat::Rgba8888);
    EXPECT_EQ(frame->image->stride, std::size_t{kWidth} * 4);
    // id is the route id, and generation counts decoded frames: 1 here and 2 after the next
    // packet.
    EXPECT_EQ(frame->image->id, 1u);
    EXPECT_EQ(frame->image->generation, 1u);
    expect_near(*frame, kWidth / 4, kHeight / 4, kRed);
    expect_near(*frame, 3 * kWidth / 4, kHeight / 4, kGreen);
    expect_near(*frame, kWidth / 4, 3 * kHeight / 4, kBlue);
    expect_near(*frame, 3 * kWidth / 4, 3 * kHeight / 4, kWhite);
    // One packet yields one frame; once taken, nothing is left.
    EXPECT_FALSE(session.take_frame());

    session.handle_route_event(packet_event(1, encode(solid(kBlue))));
    auto next = wait_for_frame(session);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->image->generation, 2u);
    expect_near(*next, 0, 0, kBlue);
    expect_near(*next, kWidth - 1, kHeight - 1, kBlue);
}

TEST(DeviceSessionFrames, OnlyTheNewestWaitingPacketIsDecoded) {
    // The decode thread makes its decoder before its first wait; holding it there lets two
    // packets arrive before it wakes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The lambda holds its own copy of the shared future, so it can block on the decode thread
    // until release is set.
    auto gated = [released] {
        released.wait();
        return default_decoder_factory()();
    };
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing, gated);
    session.handle_route_event(surface_event(1));
    session.handle_route_event(packet_event(1, encode(solid(kRed))));
    session.handle_route_event(packet_event(1, encode(solid(kGreen))));
    EXPECT_EQ(session.status(), SessionStatus::connected());
    release.set_value();

    auto frame = wait_for_frame(session);
    ASSERT_TRUE(frame);
    // Generation 1 shows that the red packet was skipped rather than decoded, and the green one is
    // the frame shown.
    EXPECT_EQ(frame->image->generation, 1u) << "the first packet was decoded as well";
    expect_near(*frame, kWidth / 2, kHeight / 2, kGreen);
    EXPECT_FALSE(wait_for_frame(session, 200ms));
}

// A stream as a real encoder sends it: one intra picture, then predicted ones that each need
// the picture before them.
struct PredictedStream {
    // The encoder uses its default intra period and lives as long as the stream, so later pictures
    // are predicted from earlier ones.
    host::H264Encoder encoder = std::move(host::H264Encoder::create({.width = kWidth, .height = kHeight})).value();

    // A small square of `colour` in the middle of a grey picture: a change small enough that
    // the encoder predicts it from the picture before.
    host::RouteEvent next(Rgb colour, bool intra = false) {
        // force_intra makes the next picture intra; otherwise the encoder produces a predicted
        // picture.
        if (intra) encoder.force_intra();
        std::vector<std::uint8_t> rgba = solid({128, 128, 128});
        // The square covers 16 by 16 pixels around the centre: rows 16 to 31 and columns 24 to 39.
        for (std::uint32_t y = kHeight / 2 - 8; y < kHeight / 2 + 8; ++y) {
            for (std::uint32_t x = kWidth / 2 - 8; x < kWidth / 2 + 8; ++x) {
                std::copy(colour.begin(), colour.end(), &rgba[(std::size_t{y} * kWidth + x) * 4]);
            }
        }
        auto packet = encoder.encode_rgba(rgba);
        EXPECT_TRUE(packet.ok()) << packet.error();
        // Checks that the encoder's output matches the flag the event will carry.
        EXPECT_EQ(has_idr_slice(*packet), intra);
        return {1, host::RouteEvent::Packet{std::move(packet).value(), intra}};
    }

    // Looks for an Annex B start code 00 00 01 followed by a NAL header whose low five bits are 5,
    // an IDR slice in H.264. A four-byte start code also contains the three-byte pattern.
    static bool has_idr_slice(const std::vector<std::uint8_t>& annex_b) {
        for (std::size_t i = 0; i + 3 < annex_b.size(); ++i) {
            if (annex_b[i] == 0 && annex_b[i + 1] == 0 && annex_b[i + 2] == 1 && (annex_b[i + 3] & 0x1f) == 5)
                return true;
        }
        return false;
    }
};

// Does the same as the gated lambda above, but keeps the promise in an object, so a test can
// release it after queuing packets.
struct HeldDecoder {
    std::promise<void> release;
    DecoderFactory factory() {
        return [held = release.get_future().share()] {
            held.wait();
            return default_decoder_factory()();
        };
    }
};

// Waits for a frame of `colour`; every frame before it must show one of `allowed`.
bool frames_reach(DeviceSession& session, Rgb colour, const std::vector<Rgb>& allowed) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto frame = session.take_frame();
        if (!frame) {
            std::this_thread::sleep_for(2ms);
            continue;
        }
        // The sample is taken at the centre (32, 24), which lies inside the coloured square.
        const std::uint8_t* p = &frame->image->data()[(kHeight / 2) * frame->image->stride + (kWidth / 2) * 4];
        const auto shows = [&](Rgb c) {
            // A frame shows a colour when each channel is within 16 of it.
            return std::abs(p[0] - c[0]) < 16 && std::abs(p[1] - c[1]) < 16 && std::abs(p[2] - c[2]) < 16;
        };
        if (shows(colour)) return true;
        bool known = false;
        for (Rgb c : allowed) known = known || shows(c);
        // Any frame before the target whose centre matches no allowed colour counts as a broken
        // picture.
        EXPECT_TRUE(known) << "a broken picture was shown: " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
    }
    return false;
}

// The red intra picture and two predicted ones wait together, all within the queue's limit. The
// frames may show red or green, but must reach blue.
TEST(DeviceSessionFrames, PredictedPicturesThatArriveTogetherAllDecodeInOrder) {
    HeldDecoder held;
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing, held.factory());
    PredictedStream stream;
    session.handle_route_event(surface_event(1));
    session.handle_route_event(stream.next(kRed, true));
    session.handle_route_event(stream.next(kGreen));
    session.handle_route_event(stream.next(kBlue));
    held.release.set_value();
    EXPECT_TRUE(frames_reach(session, kBlue, {kRed, kGreen}));

    // A predicted picture sent after the queue has emptied decodes on its own, with no earlier
    // colour allowed.
    session.handle_route_event(stream.next(kWhite));
    EXPECT_TRUE(frames_reach(session, kWhite, {}));
}

TEST(DeviceSessionFrames, AfterALostPictureOnlyAnIntraPictureIsShownAndOneIsAskedFor) {
    HeldDecoder held;
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing, held.factory());
    PredictedStream stream;
    session.handle_route_event(surface_event(1));
    // The open request is discarded so the check can show that nothing is asked for before any
    // loss.
    outgoing.clear();
    session.take_requests(outgoing);
    EXPECT_TRUE(outgoing.empty());

    // More than the decoder may fall behind by: one is lost, so none after it can decode.
    session.handle_route_event(stream.next(kRed, true));
    // One intra picture plus as many predicted ones as the packet limit is one more than the queue
    // holds, so it overflows.
    for (std::size_t i = 0; i < DevicePacketLimits{}.packets; ++i) session.handle_route_event(stream.next(kGreen));
    session.handle_route_event(stream.next(kBlue));
    session.take_requests(outgoing);
    // Exactly one refresh request for route 1, although many packets were dropped.
    EXPECT_EQ(outgoing, (Requests{host::RefreshDevicePicture{1}}));
    held.release.set_value();
    // The overflow dropped the waiting intra picture as well, so nothing may decode until a new
    // one arrives.
    EXPECT_FALSE(wait_for_frame(session, 200ms)) << "a predicted picture decoded after a lost one";

    // A fresh intra picture restarts decoding, and its white centre must be the first colour
    // shown.
    session.handle_route_event(stream.next(kWhite, true));
    EXPECT_TRUE(frames_reach(session, kWhite, {}));
    outgoing.clear();
    session.take_requests(outgoing);
    // The gap was already asked for once, so recovering from it must not ask again.
    EXPECT_TRUE(outgoing.empty()) << "asked twice for one gap";
}

// A decoder limited to 4096-byte packets refuses the 5000-byte packet sent below.
TEST(DeviceSessionFrames, APacketTheDecoderRefusesAsksForAnIntraPicture) {
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session =
        start(ids, outgoing, [] { return host::H264Decoder::create(host::H264Limits{.max_packet_bytes = 4096}); });
    session.handle_route_event(surface_event(1));
    outgoing.clear();
    session.handle_route_event({1, host::RouteEvent::Packet{std::vector<std::uint8_t>(5000, 1), false}});

    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // The refusal happens on the decode thread, so its request has to be polled through
    // take_requests.
    while (outgoing.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        session.take_requests(outgoing);
    }
    EXPECT_EQ(outgoing, (Requests{host::RefreshDevicePicture{1}}));
    // A refused packet only asks for a new picture; the session stays connected.
    EXPECT_EQ(session.status(), SessionStatus::connected());
}

// Route ids run 1 and 2, so this session owns 2 and every event for route 1 must return false and
// change nothing.
TEST(DeviceSessionFrames, EventsOfAnOlderRouteChangeNothing) {
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession older = start(ids, outgoing);
    DeviceSession session = start(ids, outgoing);
    ASSERT_EQ(session.route_id(), 2u);

    EXPECT_FALSE(session.handle_route_event(surface_event(1)));
    EXPECT_FALSE(session.handle_route_event(packet_event(1, encode(solid(kRed)))));
    EXPECT_FALSE(session.handle_route_event({1, host::RouteEvent::Ended{host::RouteLoss::TargetDisconnected}}));
    EXPECT_EQ(session.status(), SessionStatus::connecting());
    EXPECT_FALSE(session.surface_size());

    // A frame from the session's own route carries that route's id, 2.
    session.handle_route_event(packet_event(2, encode(solid(kBlue))));
    auto frame = wait_for_frame(session);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->image->generation, 1u);
    EXPECT_EQ(frame->image->id, 2u);
    expect_near(*frame, kWidth / 2, kHeight / 2, kBlue);
}

// The factory always fails, so the decode thread ends without a decoder.
TEST(DeviceSessionFrames, PacketsAfterTheDecoderEndedReportItStoppedThenUnavailable) {
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing, [] { return Result<host::H264Decoder>(fail("no decoder")); });
    session.handle_route_event(surface_event(1));
    const auto packet = encode(solid(kRed));

    // The first packets may still reach the wake queue before the thread has gone.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // Packets keep coming until the status turns Failed, because the first few may still be queued
    // before the thread has gone.
    while (session.status().kind != SessionStatus::Kind::Failed && std::chrono::steady_clock::now() < deadline) {
        session.handle_route_event(packet_event(1, packet));
        std::this_thread::sleep_for(2ms);
    }
    // The first failure says the decoder stopped; any packet after that reports it as unavailable,
    // and no frame ever appears.
    EXPECT_EQ(session.status(), SessionStatus::failed("Orvi frame decoder stopped"));
    session.handle_route_event(packet_event(1, packet));
    EXPECT_EQ(session.status(), SessionStatus::failed("Orvi frame decoder is unavailable"));
    EXPECT_FALSE(session.take_frame());
}

// Each end reason maps to its own failure sentence; a HostReason carries its text through
// unchanged.
TEST(DeviceSessionRoute, EveryEndOfTheRouteIsAFailureWithItsSentence) {
    const std::vector<std::pair<host::EndReason, std::string>> cases = {
        {host::HostReason{"Orvi device route is not reachable"}, "Orvi device route is not reachable"},
        {host::RouteLoss::TargetRevokedControl, "Target revoked workspace control"},
        {host::RouteLoss::TargetDisconnected, "Target disconnected"},
        {host::RouteLoss::RelayDisconnected, "Encrypted relay disconnected"},
        {host::RouteLoss::ControlChannelClosed, "Workspace control closed"},
    };
    for (const auto& [reason, sentence] : cases) {
        RouteIdCounter ids;
        Requests outgoing;
        DeviceSession session = start(ids, outgoing);
        session.handle_route_event(surface_event(1));
        EXPECT_TRUE(session.handle_route_event({1, host::RouteEvent::Ended{reason}}));
        EXPECT_EQ(session.status(), SessionStatus::failed(sentence));
        // A failed session stays failed; the surface stays known.
        session.handle_route_event({1, host::RouteEvent::Connecting{}});
        session.handle_route_event(surface_event(1));
        EXPECT_EQ(session.status(), SessionStatus::failed(sentence));
        EXPECT_TRUE(session.surface_size());
    }
}

// Connecting after the surface returns the status to connecting but keeps the size.
TEST(DeviceSessionRoute, ConnectingAndSurfaceOutsideTheLimits) {
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing);
    session.handle_route_event(surface_event(1));
    session.handle_route_event({1, host::RouteEvent::Connecting{}});
    EXPECT_EQ(session.status(), SessionStatus::connecting());
    EXPECT_TRUE(session.surface_size());

    // Each size gets its own session, addressed through its own route_id because the counter keeps
    // advancing. All three fail with the same sentence and leave the size unknown.
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{0, 48}, {4096, 4097}, {16385, 16}}) {
        DeviceSession other = start(ids, outgoing);
        other.handle_route_event(surface_event(other.route_id(), w, h));
        EXPECT_EQ(other.status(), SessionStatus::failed("Orvi device shared a surface of unusable size"))
            << w << "x" << h;
        EXPECT_FALSE(other.surface_size());
    }
}

TEST(DeviceSessionRoute, EndingQueuesTheCloseAndTheDecodeThreadGoes) {
    // The thread count is process-wide, so threads left over from earlier tests would falsify the
    // counts below.
    ASSERT_TRUE(wait_for_decode_threads(0)) << "decode threads of earlier tests are still running";
    RouteIdCounter ids{41};
    Requests outgoing;
    {
        DeviceSession session = start(ids, outgoing);
        ASSERT_TRUE(wait_for_decode_threads(1));
        session.handle_route_event(surface_event(41));
        session.close(outgoing);
        // outgoing holds the open request and then the close for route 41.
        ASSERT_EQ(outgoing.size(), 2u);
        EXPECT_EQ(outgoing[1], host::RouteRequest(host::CloseDeviceRoute{41}));
        EXPECT_TRUE(wait_for_decode_threads(0));

        // The route's Ended, still on its way, and input after the end go nowhere.
        EXPECT_FALSE(session.handle_route_event({41, host::RouteEvent::Ended{host::RouteLoss::TargetDisconnected}}));
        // After close, an Ended for route 41 returns false, and the status keeps its last value,
        // connected.
        EXPECT_EQ(session.status(), SessionStatus::connected());
        host::KeyEvent key_a;
        key_a.code = "KeyA";
        // Input after close goes to the application and queues nothing, so outgoing still has two
        // entries.
        EXPECT_EQ(session.key(key_a, false, outgoing), DeviceKeyRoute::Application);
        EXPECT_EQ(outgoing.size(), 2u);
    }
    {
        // Dropping a session without closing it also ends its thread.
        std::optional<DeviceSession> session = start(ids, outgoing);
        ASSERT_TRUE(wait_for_decode_threads(1));
        // Destroying the session without close also ends its decode thread.
        session.reset();
        EXPECT_TRUE(wait_for_decode_threads(0));
    }
}

TEST(DeviceSessionRoute, DemoDeviceThroughTheRouteHub) {
    // The hub runs a demo provider with a 96 by 64 surface, a 50 ms consent delay and a frame
    // every 10 ms.
    host::RouteHub hub([](host::RouteEventSender events) -> std::unique_ptr<host::RouteProvider> {
        return std::make_unique<host::DemoDeviceProvider>(
            std::move(events),
            host::DemoDeviceOptions{.width = 96, .height = 64, .consent_delay = 50ms, .frame_interval = 10ms});
    });
    RouteIdCounter ids;
    Requests outgoing;
    DeviceSession session = start(ids, outgoing);

    std::vector<SessionStatus::Kind> seen;
    std::optional<DeviceFrame> frame;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!frame && std::chrono::steady_clock::now() < deadline) {
        // Each pass sends the queued requests (first the open) and feeds every returned event to
        // the session.
        hub.submit_all(std::exchange(outgoing, {}));
        for (auto& event : hub.take_events()) {
            session.handle_route_event(std::move(event));
            // A status is recorded only when it changes, so the sequence must be exactly
            // connecting and then connected before the first frame.
            if (seen.empty() || seen.back() != session.status().kind) seen.push_back(session.status().kind);
        }
        frame = session.take_frame();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(frame);
    EXPECT_EQ((std::vector{SessionStatus::Kind::Connecting, SessionStatus::Kind::Connected}), seen);
    EXPECT_EQ(session.surface_size(), (SurfaceSize{96, 64}));
    EXPECT_EQ(frame->width, 96u);
    EXPECT_EQ(frame->height, 64u);

    // After close, events keep being handled until the hub reports no open route, or 5 s pass.
    session.close(outgoing);
    hub.submit_all(std::exchange(outgoing, {}));
    const auto closing = std::chrono::steady_clock::now() + 5s;
    while (hub.open_route_count() != 0 && std::chrono::steady_clock::now() < closing) {
        for (auto& event : hub.take_events()) session.handle_route_event(std::move(event));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(hub.open_route_count(), 0u);
}

}  // namespace
}  // namespace remote
