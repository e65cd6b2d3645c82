#pragma once
// Encodes RGBA pictures into H.264 access units. Used to make streams for the demo device,
// tests and benchmarks; not tuned for bandwidth.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/result.h"

class ISVCEncoder;

namespace host {

struct H264EncoderSettings {
    std::uint32_t width = 0;   // even, at least 16
    std::uint32_t height = 0;  // even, at least 16
    float frame_rate = 30.0f;
    // 0: about 0.2 bits per pixel per frame at the frame rate.
    int bitrate = 0;
    // Pictures from one intra picture to the next; 1 makes every packet decodable on its
    // own, 0 leaves only the first picture intra.
    std::uint32_t intra_period = 0;
};

class H264Encoder {
public:
    static base::Result<H264Encoder> create(const H264EncoderSettings& settings);

    H264Encoder(H264Encoder&&) noexcept;
    H264Encoder& operator=(H264Encoder&&) noexcept;
    ~H264Encoder();

    // One access unit in Annex-B form (parameter sets precede every intra picture).
    // `rgba` holds width x height pixels, 4 bytes each, rows top to bottom.
    base::Result<std::vector<std::uint8_t>> encode_rgba(std::span<const std::uint8_t> rgba);

    void force_intra();
    // Takes effect from the next picture; the stream goes on without an intra picture.
    void set_bitrate(int bits_per_second);
    int bitrate() const { return settings_.bitrate; }

    std::uint32_t width() const { return settings_.width; }
    std::uint32_t height() const { return settings_.height; }

private:
    struct Release {
        void operator()(ISVCEncoder* encoder) const;
    };
    H264Encoder(std::unique_ptr<ISVCEncoder, Release> encoder, const H264EncoderSettings& settings);

    std::unique_ptr<ISVCEncoder, Release> encoder_;
    H264EncoderSettings settings_;
    std::vector<std::uint8_t> i420_;
    std::int64_t timestamp_ms_ = 0;
};

}  // namespace host
