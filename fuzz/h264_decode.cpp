// Arbitrary bytes split into packets: the decoder never crashes, and whatever it returns
// stays within its limits and is as large as it says. One decoder serves the whole run, reset
// before each input so every input is a stream of its own: making a decoder per input took
// most of the run's time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

#include "host/h264/h264_decoder.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

constexpr host::H264Limits kLimits{.max_packet_bytes = 64 * 1024, .max_frame_pixels = 1920 * 1088};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static host::H264Decoder decoder = [] {
        auto made = host::H264Decoder::create(kLimits);
        require(made.ok());
        return std::move(made).value();
    }();
    require(decoder.reset().ok());
    std::span<const std::uint8_t> rest(data, size);
    // The first byte of each chunk picks the packet length, so one input is a whole stream.
    while (!rest.empty()) {
        const std::size_t want = std::size_t{rest.front()} * 64 + 1;
        rest = rest.subspan(1);
        const std::size_t take = want < rest.size() ? want : rest.size();
        auto frame = decoder.decode(rest.first(take));
        rest = rest.subspan(take);
        if (!frame.ok() || !frame->has_value()) continue;
        const host::RgbaFrame& picture = **frame;
        require(picture.width > 0 && picture.height > 0);
        require(std::uint64_t{picture.width} * picture.height <= kLimits.max_frame_pixels);
        // Touch the first and last byte so ASan sees the buffer is as large as claimed.
        const auto bytes = picture.bytes();
        require(bytes[0] == bytes[0] && bytes[bytes.size() - 1] == bytes[bytes.size() - 1]);
    }
    return 0;
}
