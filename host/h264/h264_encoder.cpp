/*
 * Wraps an openh264 encoder for single-layer screen-content encoding. create checks the settings,
 * configures and initialises the library encoder, and stores the bitrate it settled on. Each
 * encode_rgba call converts the RGBA picture into a reused I420 buffer and hands it over with a
 * timestamp advanced by one frame period. It then joins the NAL units of every resulting layer
 * into one packet. force_intra and set_bitrate adjust the live encoder between pictures.
 */
#include "host/h264/h264_encoder.h"

#include <libyuv/convert.h>
#include <wels/codec_api.h>

#include <cmath>
#include <string>
#include <utility>

namespace host {

void H264Encoder::Release::operator()(ISVCEncoder* encoder) const {
    encoder->Uninitialize();
    WelsDestroySVCEncoder(encoder);
}

base::Result<H264Encoder> H264Encoder::create(const H264EncoderSettings& settings) {
    // Sizes must be even because I420 halves both dimensions for chroma. The negated comparison
    // also rejects a NaN frame rate.
    if (settings.width < 16 || settings.height < 16 || settings.width % 2 != 0 || settings.height % 2 != 0 ||
        settings.width > 4096 || settings.height > 4096 || !(settings.frame_rate > 0.0f)) {
        return base::fail("H.264 encoder settings are out of range");
    }
    ISVCEncoder* raw = nullptr;
    if (WelsCreateSVCEncoder(&raw) != 0 || raw == nullptr) {
        return base::fail("H.264 encoder could not be created");
    }
    int quiet = WELS_LOG_QUIET;
    raw->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

    const int width = static_cast<int>(settings.width);
    const int height = static_cast<int>(settings.height);
    // For example, 1280x720 at 30 fps gives a default of 0.2 * 921600 * 30 = 5529600 bits per
    // second.
    const int bitrate = settings.bitrate > 0
                            ? settings.bitrate
                            : static_cast<int>(std::lround(0.2 * width * height * settings.frame_rate));

    SEncParamExt param{};
    // Starting from the library defaults gives every field not set below the library's own value.
    raw->GetDefaultParams(&param);
    param.iUsageType = SCREEN_CONTENT_REAL_TIME;
    param.iPicWidth = width;
    param.iPicHeight = height;
    param.iTargetBitrate = bitrate;
    param.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    param.iRCMode = RC_QUALITY_MODE;
    param.fMaxFrameRate = settings.frame_rate;
    // Without this the rate control drops pictures and the caller gets nothing back.
    param.bEnableFrameSkip = false;
    param.uiIntraPeriod = settings.intra_period;
    param.iMultipleThreadIdc = 1;
    param.iSpatialLayerNum = 1;
    param.iTemporalLayerNum = 1;
    param.sSpatialLayers[0].iVideoWidth = width;
    param.sSpatialLayers[0].iVideoHeight = height;
    param.sSpatialLayers[0].fFrameRate = settings.frame_rate;
    param.sSpatialLayers[0].iSpatialBitrate = bitrate;
    param.sSpatialLayers[0].iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;

    // Once owned here, the deleter both uninitialises and destroys. A failed InitializeExt must
    // skip Uninitialize, so the pointer is released and destroyed directly.
    std::unique_ptr<ISVCEncoder, Release> encoder(raw);
    if (const int rc = encoder->InitializeExt(&param); rc != 0) {
        WelsDestroySVCEncoder(encoder.release());
        return base::fail("H.264 encoder could not be initialised (error " + std::to_string(rc) + ")");
    }
    int format = videoFormatI420;
    encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    H264EncoderSettings made = settings;
    // The stored settings carry the bitrate actually in use, so bitrate() reports the computed
    // default rather than 0, and set_bitrate can recognise an unchanged value.
    made.bitrate = bitrate;
    return H264Encoder(std::move(encoder), made);
}

H264Encoder::H264Encoder(std::unique_ptr<ISVCEncoder, Release> encoder, const H264EncoderSettings& settings)
    : encoder_(std::move(encoder)), settings_(settings), i420_(std::size_t{settings.width} * settings.height * 3 / 2) {}

H264Encoder::H264Encoder(H264Encoder&&) noexcept = default;
H264Encoder& H264Encoder::operator=(H264Encoder&&) noexcept = default;
H264Encoder::~H264Encoder() = default;

void H264Encoder::force_intra() {
    encoder_->ForceIntraFrame(true);
}

void H264Encoder::set_bitrate(int bits_per_second) {
    // Non-positive or unchanged rates are ignored. The stored rate changes only when the encoder
    // accepted the new one.
    if (bits_per_second <= 0 || bits_per_second == settings_.bitrate) return;
    SBitrateInfo info{};
    info.iLayer = SPATIAL_LAYER_ALL;
    info.iBitrate = bits_per_second;
    if (encoder_->SetOption(ENCODER_OPTION_BITRATE, &info) == 0) settings_.bitrate = bits_per_second;
}

base::Result<std::vector<std::uint8_t>> H264Encoder::encode_rgba(std::span<const std::uint8_t> rgba) {
    const int width = static_cast<int>(settings_.width);
    const int height = static_cast<int>(settings_.height);
    // The span must hold exactly width * height * 4 bytes, and rows are read as tightly packed.
    if (rgba.size() != std::size_t{settings_.width} * settings_.height * 4) {
        return base::fail("RGBA picture does not match the encoder's size");
    }
    std::uint8_t* y = i420_.data();
    std::uint8_t* u = y + std::size_t{settings_.width} * settings_.height;
    std::uint8_t* v = u + std::size_t{settings_.width / 2} * (settings_.height / 2);
    // ABGR in libyuv's word order is R,G,B,A in memory, the layout of the input.
    libyuv::ABGRToI420(rgba.data(), width * 4, y, width, u, width / 2, v, width / 2, width, height);

    SSourcePicture picture{};
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = width;
    picture.iPicHeight = height;
    picture.iStride[0] = width;
    picture.iStride[1] = width / 2;
    picture.iStride[2] = width / 2;
    picture.pData[0] = y;
    picture.pData[1] = u;
    picture.pData[2] = v;
    picture.uiTimeStamp = timestamp_ms_;
    // Timestamps advance by the rounded frame period: at 30 fps each step is lround(33.33) = 33
    // ms.
    timestamp_ms_ += std::lround(1000.0f / settings_.frame_rate);

    SFrameBSInfo info{};
    if (const int rc = encoder_->EncodeFrame(&picture, &info); rc != 0) {
        return base::fail("H.264 encoder failed (error " + std::to_string(rc) + ")");
    }
    std::vector<std::uint8_t> packet;
    // A skipped or invalid frame yields an empty packet, not an error.
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return packet;
    packet.reserve(static_cast<std::size_t>(info.iFrameSizeInBytes));
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
        const SLayerBSInfo& bits = info.sLayerInfo[layer];
        std::size_t size = 0;
        // A layer's NAL units lie back to back in pBsBuf, so their summed lengths give the bytes
        // to copy.
        for (int nal = 0; nal < bits.iNalCount; ++nal) size += static_cast<std::size_t>(bits.pNalLengthInByte[nal]);
        packet.insert(packet.end(), bits.pBsBuf, bits.pBsBuf + size);
    }
    return packet;
}

}  // namespace host
