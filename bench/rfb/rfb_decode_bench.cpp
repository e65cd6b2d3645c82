// Decoding throughput of 1920x1080 framebuffer updates from memory: a full-screen Raw update,
// a CopyRect scroll of 64 tiles and an RRE update of 2,000 subrectangles, each beside a memcpy
// of the same wire bytes, and against it in interleaved rounds.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/common/interleaved.h"
#include "rfb/framebuffer_update.h"
#include "tools/rfbtest/wire_builder.h"

namespace {

using rfbtest::Wire;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;

std::vector<std::uint8_t> raw_update() {
    Wire w;
    w.update(1).rect(0, 0, kWidth, kHeight, 0);
    w.bytes.reserve(w.bytes.size() + std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t i = 0; i < std::uint32_t{kWidth} * kHeight; ++i)
        w.pixel(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i >> 16));
    return w.bytes;
}

// The screen scrolled up by 16 rows, as 64 tiles of 240x135 each copied from 16 rows below.
std::vector<std::uint8_t> copy_rect_scroll() {
    Wire w;
    w.update(64);
    for (std::uint16_t ty = 0; ty < 8; ++ty)
        for (std::uint16_t tx = 0; tx < 8; ++tx) {
            const auto x = static_cast<std::uint16_t>(tx * 240), y = static_cast<std::uint16_t>(ty * 135);
            w.rect(x, y, 240, 135, 1).u16(x).u16(static_cast<std::uint16_t>(y + 16));
        }
    return w.bytes;
}

// A full-screen background with 2,000 subrectangles of 64x32 spread over the screen.
std::vector<std::uint8_t> rre_update() {
    Wire w;
    w.update(1).rect(0, 0, kWidth, kHeight, 2).u32(2000).pixel(20, 30, 40);
    for (std::uint32_t i = 0; i < 2000; ++i) {
        const auto x = static_cast<std::uint16_t>((i * 97) % (kWidth - 64));
        const auto y = static_cast<std::uint16_t>((i * 53) % (kHeight - 32));
        w.pixel(static_cast<std::uint8_t>(i), 100, 200).u16(x).u16(y).u16(64).u16(32);
    }
    return w.bytes;
}

void decode(benchmark::State& state, const std::vector<std::uint8_t>& update) {
    remote::Framebuffer fb(kWidth, kHeight);
    remote::DecodeScratch scratch;
    const remote::PixelFormat format = remote::client_pixel_format();
    for (auto _ : state) {
        remote::MemoryReader in(update);
        auto n = remote::read_framebuffer_update(in, fb, format, scratch);
        if (!n.ok()) state.SkipWithError(n.error().c_str());
        benchmark::DoNotOptimize(fb.pixels()->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void copy(benchmark::State& state, const std::vector<std::uint8_t>& update) {
    std::vector<std::uint8_t> target(update.size());
    for (auto _ : state) {
        std::memcpy(target.data(), update.data(), update.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * update.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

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

BENCHMARK(BM_RawDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyRectScrollDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyRectScrollMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rre2000Decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rre2000Memcpy)->Unit(benchmark::kMicrosecond);

// Each decode against its memcpy round by round; `ratio` is decode / memcpy.
void decode_over_memcpy(benchmark::State& state, const std::vector<std::uint8_t>& update) {
    remote::Framebuffer fb(kWidth, kHeight);
    remote::DecodeScratch scratch;
    const remote::PixelFormat format = remote::client_pixel_format();
    std::vector<std::uint8_t> target(update.size());
    bench::compare(
        state, 15,
        [&] {
            remote::MemoryReader in(update);
            auto n = remote::read_framebuffer_update(in, fb, format, scratch);
            benchmark::DoNotOptimize(n);
        },
        [&] {
            std::memcpy(target.data(), update.data(), update.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        });
}
BENCHMARK_CAPTURE(decode_over_memcpy, raw, raw())->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_over_memcpy, copy_rect_scroll, scroll())->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_over_memcpy, rre_2000, rre())->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
