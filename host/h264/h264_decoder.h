#pragma once
// H.264 packets in, RGBA frames out. One decoder per stream; packets in stream order.
// Not thread-safe: a decoder belongs to the one thread that feeds it, and keeps a helper thread
// of its own for converting pictures. Its frames may go to any thread; their pixels return to the decoder's pool when
// the last holder lets them go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "host/h264/rgba_frame.h"
#include "host/h264/rgba_frame_pool.h"
#include "host/h264/row_halves.h"
#include "platform/base/result.h"

class ISVCDecoder;

namespace host {

struct H264Limits {
    // A whole access unit of a 4K intra picture at high quality stays well below this.
    std::size_t max_packet_bytes = 8u << 20;
    // The same ceiling the RFB side uses for a framebuffer: 64 MiB of RGBA at most.
    std::uint64_t max_frame_pixels = 16u << 20;
};

class H264Decoder {
public:
    static base::Result<H264Decoder> create(H264Limits limits = {});

    H264Decoder(H264Decoder&&) noexcept;
    H264Decoder& operator=(H264Decoder&&) noexcept;
    ~H264Decoder();

    // One Annex-B packet (start codes included). A frame when the packet completes a
    // picture, nothing when it does not (parameter sets, a partial picture). Packets or
    // pictures beyond the limits, and packets the decoder rejects, are errors; the decoder
    // stays usable and recovers at the next intra picture.
    base::Result<std::optional<RgbaFrame>> decode(std::span<const std::uint8_t> packet);

    // Forgets the stream (parameter sets, reference pictures, a partial picture): the next
    // packet starts a new one, as in a decoder just created, without making the decoder again.
    // Should that fail, every later decode fails too.
    base::Status reset();

    const H264Limits& limits() const { return limits_; }

private:
    struct Release {
        void operator()(ISVCDecoder* decoder) const;
    };
    H264Decoder(std::unique_ptr<ISVCDecoder, Release> decoder, H264Limits limits);

    std::unique_ptr<ISVCDecoder, Release> decoder_;
    H264Limits limits_;
    std::shared_ptr<RgbaFramePool> pool_;
    std::unique_ptr<RowHalves> halves_;  // the RGBA conversion on two threads
};

}  // namespace host
