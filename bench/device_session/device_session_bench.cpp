// The UI thread's cost of handling one packet event of a device session: the packet goes into
// the mailbox and the decode thread is nudged; decoding happens elsewhere. Measured with a
// 1080p intra packet, handed over by move (how the host passes its events on) and by copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/session/device_session.h"
#include "host/endpoint/endpoint_key.h"
#include "host/h264/h264_encoder.h"

namespace {

// The packet's picture size, which is also the surface size the session is told about.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;

std::vector<std::uint8_t> intra_packet() {
    // A fixed seed makes every run encode the same picture. Red is the column modulo 256 (column
    // 300 gives 44), blue is 255 minus that (211), and green is random in the low six bits.
    std::mt19937 random(7);
    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const auto x = static_cast<std::uint8_t>((i / 4) % kWidth);
        rgba[i] = x;
        rgba[i + 1] = static_cast<std::uint8_t>(random() & 0x3F);
        rgba[i + 2] = static_cast<std::uint8_t>(255 - x);
        rgba[i + 3] = 255;
    }
    auto encoder = host::H264Encoder::create({.width = kWidth, .height = kHeight, .intra_period = 1});
    // When creating the encoder fails, its error is moved into a packet Result, so the single
    // check below covers both failures.
    auto packet = encoder ? encoder->encode_rgba(rgba)
                          : remote::Result<std::vector<std::uint8_t>>(std::move(encoder).take_error());
    if (!packet) {
        std::fprintf(stderr, "cannot encode the benchmark packet: %s\n", packet.error().c_str());
        std::exit(1);
    }
    return std::move(packet).value();
}

remote::DeviceSession connected_session() {
    remote::RouteIdCounter ids;
    // Route requests the session emits while starting are collected here and not used further.
    std::vector<host::RouteRequest> outgoing;
    auto session =
        remote::start_device_session(host::format_endpoint_id(host::endpoint_key_from_seed({})), ids, outgoing);
    if (!session) {
        std::fprintf(stderr, "%s\n", session.error().c_str());
        std::exit(1);
    }
    // After this, the session holds a 1920x1080 surface for route 1, the route that the packet
    // events below use.
    session->handle_route_event({1, host::RouteEvent::SurfaceReady{kWidth, kHeight}});
    return std::move(session).value();
}

void bm_packet_event_moved(benchmark::State& state) {
    const auto packet = intra_packet();
    auto session = connected_session();
    for (auto _ : state) {
        // Building the event puts the whole packet into it. Timing is paused around that step, so
        // only the hand-over is measured.
        state.PauseTiming();
        host::RouteEvent event{1, host::RouteEvent::Packet{packet}};
        state.ResumeTiming();
        // DoNotOptimize keeps the result, so the call cannot be dropped.
        benchmark::DoNotOptimize(session.handle_route_event(std::move(event)));
    }
    state.counters["packet_bytes"] = static_cast<double>(packet.size());
}

void bm_packet_event_copied(benchmark::State& state) {
    const auto packet = intra_packet();
    auto session = connected_session();
    const host::RouteEvent event{1, host::RouteEvent::Packet{packet}};
    // The event is built once and passed as a const lvalue, so whatever handling of the packet the
    // session needs happens inside the timed call.
    for (auto _ : state) benchmark::DoNotOptimize(session.handle_route_event(event));
    state.counters["packet_bytes"] = static_cast<double>(packet.size());
}

}  // namespace

BENCHMARK(bm_packet_event_moved)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_packet_event_copied)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
