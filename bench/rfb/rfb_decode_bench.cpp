// Decoding throughput of 1920x1080 framebuffer updates from memory: a full-screen Raw update,
// a CopyRect scroll of 64 tiles, an RRE update of 2,000 subrectangles, and full screens in
// Tight through zlib and in Tight's JPEG, each beside a memcpy of the same wire bytes, and the
// first three against it in interleaved rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/common/interleaved.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol_numbers.h"
#include "tools/rfbtest/tight_writer.h"
#include "tools/rfbtest/wire_builder.h"

namespace {

using rfbtest::Wire;

// The update's geometry and the framebuffer the decode benchmarks write into share these sizes, so
// every rectangle here fits that framebuffer.
constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;

// Builds one update with a single rectangle of encoding 0 (Raw) that covers the screen, followed
// by one wire pixel for each screen pixel.
std::vector<std::uint8_t> raw_update() {
    Wire w;
    w.update(1).rect(0, 0, kWidth, kHeight, 0);
    // Reserves room for 1920 × 1080 pixels of 4 bytes each (8,294,400 bytes), so the loop below
    // appends without reallocating.
    w.bytes.reserve(w.bytes.size() + std::size_t{kWidth} * kHeight * 4);
    // Each pixel's three colour bytes are the low three bytes of its index: index 0x010203 gives
    // pixel(0x03, 0x02, 0x01). This gives varied pixels that no single colour could stand in for.
    for (std::uint32_t i = 0; i < std::uint32_t{kWidth} * kHeight; ++i)
        w.pixel(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i >> 16));
    return w.bytes;
}

// The screen scrolled up by 16 rows, as 64 tiles of 240x135 each copied from 16 rows below.
std::vector<std::uint8_t> copy_rect_scroll() {
    Wire w;
    // The header announces 64 rectangles, and the loops below write exactly 8 × 8 of them.
    w.update(64);
    // 8 columns of 240 make 1920, and 8 rows of 135 make 1080, so the tiles cover the screen
    // without overlap.
    for (std::uint16_t ty = 0; ty < 8; ++ty)
        for (std::uint16_t tx = 0; tx < 8; ++tx) {
            const auto x = static_cast<std::uint16_t>(tx * 240), y = static_cast<std::uint16_t>(ty * 135);
            // Encoding 1 (CopyRect) is followed by the source position, which is the same x and a
            // y 16 rows lower.
            w.rect(x, y, 240, 135, 1).u16(x).u16(static_cast<std::uint16_t>(y + 16));
        }
    return w.bytes;
}

// A full-screen background with 2,000 subrectangles of 64x32 spread over the screen.
std::vector<std::uint8_t> rre_update() {
    Wire w;
    // Encoding 2 (RRE) carries the subrectangle count and then the background pixel, before the
    // subrectangles.
    w.update(1).rect(0, 0, kWidth, kHeight, 2).u32(2000).pixel(20, 30, 40);
    for (std::uint32_t i = 0; i < 2000; ++i) {
        // The moduli keep each 64x32 subrectangle inside the screen. For example, i = 20 gives x =
        // 1940 % 1856 = 84 and y = 1060 % 1048 = 12.
        const auto x = static_cast<std::uint16_t>((i * 97) % (kWidth - 64));
        const auto y = static_cast<std::uint16_t>((i * 53) % (kHeight - 32));
        w.pixel(static_cast<std::uint8_t>(i), 100, 200).u16(x).u16(y).u16(64).u16(32);
    }
    return w.bytes;
}

// Bands of 1920x34 as a server splits the screen: user-interface colours through the palette,
// a smooth picture through the gradient filter, a busy one through the copy filter, each
// stream restarted at its first band so that every pass decodes the same bytes.
std::uint32_t band_pixel(unsigned kind, unsigned x, unsigned y) {
    auto u8 = [](unsigned v) { return static_cast<std::uint8_t>(v); };
    if (kind == 0) return rfbtest::rgb(u8((x / 7 + y / 3) % 12 * 20), u8(200 - (x / 7) % 12 * 10), 240);
    if (kind == 1) return rfbtest::rgb(u8(x / 8), u8(y / 4), u8((x + y) / 16));
    return rfbtest::rgb(u8((x * 3) ^ y), u8(y * 5 + x), u8((x * y) >> 4));
}

// A full-screen Tight update cut into horizontal bands. With jpeg set, every band is JPEG at
// quality 80; otherwise each band's filter and zlib stream are chosen by the band's index modulo
// 3.
std::vector<std::uint8_t> tight_update(bool jpeg) {
    constexpr unsigned kBand = 34;
    // Rounds up: 1080 / 34 gives 32 bands. The last band starts at 1054 and is 26 rows tall.
    const unsigned bands = (kHeight + kBand - 1) / kBand;
    rfbtest::TightWriter server(1);
    Wire w;
    w.update(static_cast<std::uint16_t>(bands));
    std::uint8_t started = 0;
    for (unsigned b = 0; b < bands; ++b) {
        const unsigned top = b * kBand, height = std::min<unsigned>(kBand, kHeight - top), kind = b % 3;
        std::vector<std::uint32_t> px;
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < kWidth; ++x) px.push_back(band_pixel(jpeg ? 2 : kind, x, top + y));
        w.rect(0, static_cast<std::uint16_t>(top), kWidth, static_cast<std::uint16_t>(height),
               remote::rfb::encoding::kTight);
        // JPEG bands skip the filter and stream choice, so `started` is never touched on that
        // path.
        if (jpeg) {
            w.raw(server.jpeg(rfbtest::encode_jpeg(px, kWidth, height, 80)));
            continue;
        }
        const rfbtest::TightFilter filters[] = {rfbtest::TightFilter::Palette, rfbtest::TightFilter::Gradient,
                                                rfbtest::TightFilter::Copy};
        // Kind 0 uses stream 1, kind 1 uses stream 2, and kind 2 uses stream 0, so each filter
        // keeps to a stream of its own.
        const unsigned stream = (kind + 1) % 3;
        // `started` has one bit per stream. The reset flag is set only the first time a stream is
        // used: band 0 (stream 1) gets 0b010, while band 3 on the same stream gets 0.
        const std::uint8_t reset = (started & (1u << stream)) ? 0 : static_cast<std::uint8_t>(1u << stream);
        started |= reset;
        w.raw(server.basic(px, kWidth, height, filters[kind], stream, reset));
    }
    return w.bytes;
}

// The framebuffer and scratch are made once and reused, so the timed loop measures only the decode
// into them. The reader is remade each pass so that every pass starts at the first byte.
void decode(benchmark::State& state, const std::vector<std::uint8_t>& update) {
    remote::Framebuffer fb(kWidth, kHeight);
    remote::DecodeScratch scratch;
    const remote::PixelFormat format = remote::client_pixel_format();
    for (auto _ : state) {
        remote::MemoryReader in(update);
        auto n = remote::read_framebuffer_update(in, fb, format, scratch);
        // A failed decode stops the benchmark with the decoder's message rather than reporting the
        // time of a partial pass.
        if (!n.ok()) state.SkipWithError(n.error().c_str());
        benchmark::DoNotOptimize(fb.pixels()->data());
    }
    // Bytes are counted on the wire, the same measure as copy() uses, so the two throughputs can
    // be compared directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// The floor: copying the same wire bytes without interpreting them.
void copy(benchmark::State& state, const std::vector<std::uint8_t>& update) {
    std::vector<std::uint8_t> target(update.size());
    for (auto _ : state) {
        std::memcpy(target.data(), update.data(), update.size());
        benchmark::DoNotOptimize(target.data());
        // Keeps the copy from being dropped as a store to memory that is never read.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Each update is built on its first use and then shared by its decode and memcpy benchmarks, so
// building it is never timed.
const std::vector<std::uint8_t>& raw() {
    static const auto bytes = raw_update();
    return bytes;
}
const std::vector<std::uint8_t>& scroll() {
    static const auto bytes = copy_rect_scroll();
    return bytes;
}
const std::vector<std::uint8_t>& rre() {
    static const auto bytes = rre_update();
    return bytes;
}

const std::vector<std::uint8_t>& tight_zlib() {
    static const auto bytes = tight_update(false);
    return bytes;
}
const std::vector<std::uint8_t>& tight_jpeg() {
    static const auto bytes = tight_update(true);
    return bytes;
}

void BM_RawDecode(benchmark::State& s) {
    decode(s, raw());
}
void BM_RawMemcpy(benchmark::State& s) {
    copy(s, raw());
}
void BM_CopyRectScrollDecode(benchmark::State& s) {
    decode(s, scroll());
}
void BM_CopyRectScrollMemcpy(benchmark::State& s) {
    copy(s, scroll());
}
void BM_Rre2000Decode(benchmark::State& s) {
    decode(s, rre());
}
void BM_Rre2000Memcpy(benchmark::State& s) {
    copy(s, rre());
}

void BM_TightZlibDecode(benchmark::State& s) {
    decode(s, tight_zlib());
}
void BM_TightZlibMemcpy(benchmark::State& s) {
    copy(s, tight_zlib());
}
void BM_TightJpegDecode(benchmark::State& s) {
    decode(s, tight_jpeg());
}
void BM_TightJpegMemcpy(benchmark::State& s) {
    copy(s, tight_jpeg());
}

// Milliseconds for the full-screen updates, and microseconds where one pass is short.
BENCHMARK(BM_RawDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRectScrollDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyRectScrollMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rre2000Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rre2000Memcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TightZlibDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TightZlibMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TightJpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TightJpegMemcpy)->Unit(benchmark::kMicrosecond);

// Each decode against its memcpy round by round; `ratio` is decode / memcpy.
void decode_over_memcpy(benchmark::State& state, const std::vector<std::uint8_t>& update) {
    // This has the same reused state as decode(), plus the copy target, so neither side allocates
    // inside a round.
    remote::Framebuffer fb(kWidth, kHeight);
    remote::DecodeScratch scratch;
    const remote::PixelFormat format = remote::client_pixel_format();
    std::vector<std::uint8_t> target(update.size());
    bench::compare(
        state, 15,
        [&] {
            remote::MemoryReader in(update);
            auto n = remote::read_framebuffer_update(in, fb, format, scratch);
            // The decode result is only kept alive here and is not checked, unlike in decode().
            benchmark::DoNotOptimize(n);
        },
        [&] {
            std::memcpy(target.data(), update.data(), update.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        });
}
// Iterations(1) runs the body once, and all the comparison's rounds happen within that one run.
BENCHMARK_CAPTURE(decode_over_memcpy, raw, raw())->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_over_memcpy, copy_rect_scroll, scroll())->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_over_memcpy, rre_2000, rre())->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
