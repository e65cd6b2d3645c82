// Decode-and-convert throughput of H264Decoder against the library's bare decode of the same
// stream in interleaved rounds (the ratio is our overhead: the RGBA conversion, split over two
// threads, and the frame buffers), at 1080p and 720p; and the UI thread's cost of taking one
// packet event off the hub.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <wels/codec_api.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/interleaved.h"
#include "host/h264/h264_decoder.h"
#include "host/h264/h264_encoder.h"
#include "host/routes/route_hub.h"

namespace {

constexpr int kFrames = 60;

struct Stream {
    int width = 0;
    int height = 0;
    std::vector<std::vector<std::uint8_t>> packets;
};

// Desktop-like content: flat panels, text-like stripes and noisy picture areas, with one
// region scrolling and a window moving across, so most pictures are predicted ones.
Stream make_stream(int width, int height) {
    std::mt19937 random(42);
    std::vector<std::uint8_t> base(static_cast<std::size_t>(width) * height * 4 * 2);
    const int tall = height * 2;
    for (int by = 0; by < tall; by += 16) {
        for (int bx = 0; bx < width; bx += 16) {
            const int kind = static_cast<int>(random() % 3);
            const auto r = static_cast<std::uint8_t>(random()), g = static_cast<std::uint8_t>(random()),
                       b = static_cast<std::uint8_t>(random());
            for (int y = by; y < by + 16 && y < tall; ++y) {
                for (int x = bx; x < bx + 16 && x < width; ++x) {
                    std::uint8_t* p = &base[(static_cast<std::size_t>(y) * width + x) * 4];
                    const bool ink = kind == 1 && (y % 4 == 0 || (x * 7 + y * 3) % 11 < 3);
                    const auto noise = static_cast<std::uint8_t>(kind == 2 ? random() % 64 : 0);
                    p[0] = ink ? 20 : static_cast<std::uint8_t>(r / 2 + noise);
                    p[1] = ink ? 20 : static_cast<std::uint8_t>(g / 2 + noise);
                    p[2] = ink ? 20 : static_cast<std::uint8_t>(b / 2 + noise);
                    p[3] = 255;
                }
            }
        }
    }
    auto created = host::H264Encoder::create(
        {.width = static_cast<std::uint32_t>(width), .height = static_cast<std::uint32_t>(height)});
    if (!created) {
        std::fprintf(stderr, "%s\n", created.error().c_str());
        std::exit(EXIT_FAILURE);
    }
    auto encoder = std::move(created).value();
    Stream stream{width, height, {}};
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    for (int n = 0; n < kFrames; ++n) {
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            // The left half scrolls two rows per picture; the right half stays put.
            const int source = y + (n * 2) % height;
            std::copy_n(&base[source * row], row / 2, &frame[y * row]);
            std::copy_n(&base[y * row + row / 2], row / 2, &frame[y * row + row / 2]);
        }
        const int wx = (n * 9) % (width / 2), wy = height / 4;
        for (int y = wy; y < wy + height / 3; ++y) {
            for (int x = wx; x < wx + width / 3; ++x) {
                std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = 230;
                p[1] = 230;
                p[2] = static_cast<std::uint8_t>(200 + (x + y) % 40);
            }
        }
        auto packet = encoder.encode_rgba(frame);
        if (!packet || packet->empty()) {
            std::fprintf(stderr, "encoding the test stream failed\n");
            std::exit(EXIT_FAILURE);
        }
        stream.packets.push_back(std::move(packet).value());
    }
    return stream;
}

// The whole stream through a new decoder; false when a packet gave no picture.
bool decode_with_ours(const Stream& stream) {
    auto decoder = host::H264Decoder::create();
    bool every = true;
    for (const auto& packet : stream.packets) {
        auto frame = decoder->decode(packet);
        every = every && frame && frame->has_value();
        benchmark::DoNotOptimize(frame);
    }
    return every;
}

// The library alone on the same stream: decoding to its own planes, nothing converted.
bool decode_bare(const Stream& stream) {
    ISVCDecoder* decoder = nullptr;
    WelsCreateDecoder(&decoder);
    int quiet = WELS_LOG_QUIET;
    decoder->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam param{};
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    param.eEcActiveIdc = ERROR_CON_DISABLE;
    decoder->Initialize(&param);
    bool every = true;
    for (const auto& packet : stream.packets) {
        unsigned char* planes[3] = {};
        SBufferInfo info{};
        decoder->DecodeFrameNoDelay(packet.data(), static_cast<int>(packet.size()), planes, &info);
        every = every && info.iBufferStatus == 1;
        benchmark::DoNotOptimize(planes[0]);
    }
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
    return every;
}

void bm_h264_decoder(benchmark::State& state, const Stream* stream) {
    for (auto _ : state)
        if (!decode_with_ours(*stream)) state.SkipWithError("a packet gave no picture");
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void bm_bare_decode(benchmark::State& state, const Stream* stream) {
    for (auto _ : state)
        if (!decode_bare(*stream)) state.SkipWithError("a packet gave no picture");
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// Ours against bare decoding, stream by stream in alternating rounds; `ratio` is our overhead
// (the RGBA conversion and the frame buffers) as ours / bare: in wall time, what a picture
// waits, and in the process's CPU time, which counts the conversion's helper thread too.
void bm_ours_over_bare(benchmark::State& state, const Stream* stream) {
    bench::compare(
        state, 11, [&] { benchmark::DoNotOptimize(decode_with_ours(*stream)); },
        [&] { benchmark::DoNotOptimize(decode_bare(*stream)); }, bench::Cpu::Process);
}

// The conversion alone into a buffer kept from picture to picture, as the decoder's pool
// gives it: our overhead's floor.
void bm_convert_only(benchmark::State& state, const Stream* stream) {
    const auto w = static_cast<std::size_t>(stream->width), h = static_cast<std::size_t>(stream->height);
    std::vector<std::uint8_t> i420(w * h * 3 / 2, 128);
    auto rgba = std::make_unique_for_overwrite<std::uint8_t[]>(w * h * 4);
    for (auto _ : state) {
        libyuv::I420ToABGR(i420.data(), stream->width, i420.data() + w * h, stream->width / 2,
                           i420.data() + w * h * 5 / 4, stream->width / 2, rgba.get(), stream->width * 4, stream->width,
                           stream->height);
        benchmark::DoNotOptimize(rgba.get());
    }
    state.SetItemsProcessed(state.iterations());
}

// A provider that never speaks; the benchmark posts on its behalf.
class SilentProvider final : public host::RouteProvider {
public:
    void open(const host::OpenDeviceRoute&) override {}
    void send_input(const host::SendDeviceInput&) override {}
    void close(const host::CloseDeviceRoute&) override {}
};

void bm_hub_take_packet(benchmark::State& state, const Stream* stream) {
    host::RouteEventSender sender;
    host::RouteHub hub([&](host::RouteEventSender events) -> std::unique_ptr<host::RouteProvider> {
        sender = std::move(events);
        return std::make_unique<SilentProvider>();
    });
    hub.submit(host::OpenDeviceRoute{1, {}});
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sender.try_send({1, host::RouteEvent::Packet{stream->packets[n++ % stream->packets.size()]}});
        state.ResumeTiming();
        auto events = hub.take_events();
        benchmark::DoNotOptimize(events);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const Stream full_hd = make_stream(1920, 1080);
    static const Stream hd = make_stream(1280, 720);
    for (const auto& [name, stream] : {std::pair{"1080p", &full_hd}, std::pair{"720p", &hd}}) {
        std::size_t bytes = 0;
        for (const auto& p : stream->packets) bytes += p.size();
        std::printf("%s stream: %d pictures, %zu bytes\n", name, kFrames, bytes);
        benchmark::RegisterBenchmark((std::string("ours_over_bare/") + name).c_str(), bm_ours_over_bare, stream)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("bare_decode/") + name).c_str(), bm_bare_decode, stream)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("h264_decoder/") + name).c_str(), bm_h264_decoder, stream)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("convert_only/") + name).c_str(), bm_convert_only, stream)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("hub_take_packet_event", bm_hub_take_packet, &hd)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
