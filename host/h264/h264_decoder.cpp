#include "host/h264/h264_decoder.h"

#include <libyuv/convert_argb.h>
#include <wels/codec_api.h>

#include <climits>
#include <string>
#include <string_view>
#include <utility>

namespace host {

namespace {

constexpr std::string_view kGone = "H.264 decoder is gone after it could not be initialised again";

std::string hex(unsigned value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

long initialize(ISVCDecoder& decoder) {
    // The library writes warnings to stderr unless told otherwise.
    int quiet = WELS_LOG_QUIET;
    decoder.SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam param{};
    param.sVideoProperty.size = sizeof(param.sVideoProperty);
    param.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    // Concealed pictures would show garbage; a damaged stream yields no frame until the
    // next intra picture instead.
    param.eEcActiveIdc = ERROR_CON_DISABLE;
    return decoder.Initialize(&param);
}

}  // namespace

void H264Decoder::Release::operator()(ISVCDecoder* decoder) const {
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
}

base::Result<H264Decoder> H264Decoder::create(H264Limits limits) {
    ISVCDecoder* raw = nullptr;
    if (WelsCreateDecoder(&raw) != 0 || raw == nullptr) {
        return base::fail("H.264 decoder could not be created");
    }
    std::unique_ptr<ISVCDecoder, Release> decoder(raw);
    if (const long rc = initialize(*decoder); rc != 0) {
        // Initialize failed, so Uninitialize must not run; destroy only.
        WelsDestroyDecoder(decoder.release());
        return base::fail("H.264 decoder could not be initialised (error " + std::to_string(rc) + ")");
    }
    return H264Decoder(std::move(decoder), limits);
}

H264Decoder::H264Decoder(std::unique_ptr<ISVCDecoder, Release> decoder, H264Limits limits)
    : decoder_(std::move(decoder)),
      limits_(limits),
      pool_(RgbaFramePool::create()),
      halves_(std::make_unique<RowHalves>()) {}

H264Decoder::H264Decoder(H264Decoder&&) noexcept = default;
H264Decoder& H264Decoder::operator=(H264Decoder&&) noexcept = default;
H264Decoder::~H264Decoder() = default;

base::Status H264Decoder::reset() {
    if (!decoder_) return base::fail(std::string(kGone));
    decoder_->Uninitialize();
    if (const long rc = initialize(*decoder_); rc != 0) {
        // Initialize failed, so Uninitialize must not run again; destroy only.
        WelsDestroyDecoder(decoder_.release());
        return base::fail("H.264 decoder could not be initialised again (error " + std::to_string(rc) + ")");
    }
    return {};
}

base::Result<std::optional<RgbaFrame>> H264Decoder::decode(std::span<const std::uint8_t> packet) {
    if (!decoder_) return base::fail(std::string(kGone));
    if (packet.size() > limits_.max_packet_bytes || packet.size() > std::size_t{INT_MAX}) {
        return base::fail("H.264 packet of " + std::to_string(packet.size()) + " bytes is larger than the " +
                          std::to_string(limits_.max_packet_bytes) + "-byte limit");
    }
    if (packet.empty()) return std::optional<RgbaFrame>{};

    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info{};
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(packet.data(), static_cast<int>(packet.size()), planes, &info);
    if (info.iBufferStatus != 1) {
        if (state != dsErrorFree) {
            return base::fail("H.264 packet could not be decoded (decoder state " + hex(static_cast<unsigned>(state)) +
                              ")");
        }
        return std::optional<RgbaFrame>{};
    }

    const SSysMEMBuffer& picture = info.UsrData.sSystemBuffer;
    if (picture.iWidth <= 0 || picture.iHeight <= 0 || planes[0] == nullptr || planes[1] == nullptr ||
        planes[2] == nullptr) {
        return base::fail("H.264 decoder returned an empty picture");
    }
    const auto width = static_cast<std::uint32_t>(picture.iWidth);
    const auto height = static_cast<std::uint32_t>(picture.iHeight);
    if (std::uint64_t{width} * height > limits_.max_frame_pixels) {
        return base::fail("H.264 picture of " + std::to_string(width) + "x" + std::to_string(height) +
                          " is larger than the " + std::to_string(limits_.max_frame_pixels) + "-pixel limit");
    }

    RgbaFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels = pool_->take(frame.size_bytes());
    // ABGR in libyuv's word order is R,G,B,A in memory. Halves start on an even row, where a
    // chroma row starts. The conversion runs at about the speed of memory: redoing only the
    // blocks that changed since a buffer's last picture (found against a kept copy of the
    // planes) and streaming rows out past the cache both measured slower than this.
    const int y_stride = picture.iStride[0], uv_stride = picture.iStride[1];
    std::uint8_t* const out = frame.pixels.get();
    halves_->run(picture.iHeight, 2, [&](int first, int rows) {
        libyuv::I420ToABGR(planes[0] + std::ptrdiff_t{first} * y_stride, y_stride,
                           planes[1] + std::ptrdiff_t{first / 2} * uv_stride, uv_stride,
                           planes[2] + std::ptrdiff_t{first / 2} * uv_stride, uv_stride,
                           out + std::size_t{width} * 4 * static_cast<std::size_t>(first), static_cast<int>(width * 4),
                           picture.iWidth, rows);
    });
    return std::optional<RgbaFrame>(std::move(frame));
}

}  // namespace host
