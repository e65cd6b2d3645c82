/*
 * Tests the H.264 decoder by round-tripping solid and banded RGBA pictures through the matching
 * encoder and checking decoded size and colour within a small tolerance. Helpers split an Annex-B
 * packet into NAL units so parameter sets and slices can be fed one at a time. Further tests cover
 * packet and picture size limits, recovery at an intra picture after damaged input, reuse of pixel
 * buffers only once their frame is released, and reset. decode gives an error, an empty result
 * when no picture is complete, or a frame.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "host/h264/h264_decoder.h"
#include "host/h264/h264_encoder.h"

namespace host {
namespace {

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

using Rgb = std::array<std::uint8_t, 3>;

std::vector<std::uint8_t> solid(Rgb colour, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    // Four bytes per pixel in R, G, B, A order with opaque alpha; widening to size_t keeps width *
    // height * 4 from overflowing 32 bits.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = colour[0];
        rgba[i + 1] = colour[1];
        rgba[i + 2] = colour[2];
        rgba[i + 3] = 255;
    }
    return rgba;
}

H264Encoder make_encoder(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
    auto encoder = H264Encoder::create({.width = width, .height = height});
    EXPECT_TRUE(encoder.ok()) << encoder.error();
    return std::move(encoder).value();
}

H264Decoder make_decoder(H264Limits limits = {}) {
    auto decoder = H264Decoder::create(limits);
    EXPECT_TRUE(decoder.ok()) << decoder.error();
    return std::move(decoder).value();
}

std::vector<std::uint8_t> encode(H264Encoder& encoder, const std::vector<std::uint8_t>& rgba) {
    auto packet = encoder.encode_rgba(rgba);
    EXPECT_TRUE(packet.ok()) << packet.error();
    EXPECT_FALSE(packet->empty());
    return std::move(packet).value();
}

// Splits an Annex-B access unit at its start codes; each unit keeps its own start code.
std::vector<std::vector<std::uint8_t>> nal_units(const std::vector<std::uint8_t>& packet) {
    std::vector<std::size_t> starts;
    // Scans for the three-byte start code 00 00 01; a zero just before it makes it the four-byte
    // form, and that zero goes into this unit rather than the end of the previous one.
    for (std::size_t i = 0; i + 3 <= packet.size(); ++i) {
        if (packet[i] == 0 && packet[i + 1] == 0 && packet[i + 2] == 1) {
            starts.push_back(i > 0 && packet[i - 1] == 0 ? i - 1 : i);
            // Jumps over the matched code so the 01 is not examined again; the loop's ++i then
            // lands on the first byte after it.
            i += 2;
        }
    }
    std::vector<std::vector<std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // Each unit runs to the next start code, the last to the packet's end; bytes before the
        // first start code are dropped.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : packet.size();
        units.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           packet.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

int nal_type(const std::vector<std::uint8_t>& unit) {
    // unit[2] is 1 for a three-byte start code and 0 for a four-byte one; the type is the low five
    // bits of the following header byte, so 0x67 gives 7 (sequence parameter set) and 0x65 gives
    // 5.
    const std::size_t header = unit[2] == 1 ? 3 : 4;
    return unit[header] & 0x1F;
}

void expect_all_pixels_near(const RgbaFrame& frame, Rgb colour, int tolerance) {
    const auto bytes = frame.bytes();
    int worst = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        // The largest difference over every channel of every pixel is kept, so one bad pixel fails
        // the test; alpha must be exactly 255.
        for (std::size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{bytes[i + c]} - int{colour[c]}));
        ASSERT_EQ(bytes[i + 3], 255) << "alpha at byte " << i;
    }
    EXPECT_LE(worst, tolerance) << "colour " << int{colour[0]} << "," << int{colour[1]} << "," << int{colour[2]};
}

TEST(H264Decoder, SolidPicturesDecodeToTheirSizeAndColour) {
    const std::vector<Rgb> colours = {{200, 40, 90}, {20, 180, 60}, {40, 60, 220}, {240, 240, 240}, {16, 16, 16}};
    auto encoder = make_encoder();
    auto decoder = make_decoder();
    for (const Rgb& colour : colours) {
        auto frame = decoder.decode(encode(encoder, solid(colour)));
        ASSERT_TRUE(frame.ok()) << frame.error();
        ASSERT_TRUE(frame->has_value());
        EXPECT_EQ((*frame)->width, kWidth);
        EXPECT_EQ((*frame)->height, kHeight);
        expect_all_pixels_near(**frame, colour, 6);
    }
}

// The conversion runs in two halves of rows: each band of colour must come out on its own rows.
TEST(H264Decoder, BandsOfColourComeOutOnTheirRows) {
    const std::vector<Rgb> bands = {{200, 40, 90}, {20, 180, 60}, {40, 60, 220}, {240, 240, 240}, {16, 16, 16}};
    constexpr std::uint32_t kBand = 16;
    // Five bands of 16 rows give a 64x80 picture.
    const auto height = static_cast<std::uint32_t>(bands.size()) * kBand;
    std::vector<std::uint8_t> rgba;
    for (const Rgb& colour : bands) {
        const std::vector<std::uint8_t> band = solid(colour, kWidth, kBand);
        rgba.insert(rgba.end(), band.begin(), band.end());
    }
    auto encoder = make_encoder(kWidth, height);
    auto decoder = make_decoder();
    auto frame = decoder.decode(encode(encoder, rgba));
    ASSERT_TRUE(frame.ok()) << frame.error();
    ASSERT_TRUE(frame->has_value());
    const auto bytes = (*frame)->bytes();
    for (std::size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE(b);
        // A row in the middle of the band, away from the blending at its edges.
        const std::size_t row = b * kBand + kBand / 2;
        for (std::uint32_t x = 0; x < kWidth; x += 9) {
            const std::size_t at = (row * kWidth + x) * 4;
            for (std::size_t c = 0; c < 3; ++c) ASSERT_NEAR(int{bytes[at + c]}, int{bands[b][c]}, 8) << "x " << x;
        }
    }
}

TEST(H264Decoder, KeepsTheSizeOfTheStreamNotOfAGuess) {
    auto encoder = make_encoder(48, 96);
    auto decoder = make_decoder();
    auto frame = decoder.decode(encode(encoder, solid({90, 90, 90}, 48, 96)));
    ASSERT_TRUE(frame.ok() && frame->has_value());
    EXPECT_EQ((*frame)->width, 48u);
    EXPECT_EQ((*frame)->height, 96u);
    // 48x96 at four bytes per pixel is 18432 bytes, with no padding.
    EXPECT_EQ((*frame)->bytes().size(), 48u * 96u * 4u);
}

TEST(H264Decoder, ParameterSetsAloneGiveNoFrame) {
    auto encoder = make_encoder();
    const auto units = nal_units(encode(encoder, solid({200, 40, 90})));
    // At least a sequence parameter set, a picture parameter set and one slice.
    ASSERT_GE(units.size(), 3u);
    auto decoder = make_decoder();
    int pictures = 0;
    for (const auto& unit : units) {
        auto frame = decoder.decode(unit);
        ASSERT_TRUE(frame.ok()) << "NAL type " << nal_type(unit) << ": " << frame.error();
        if (nal_type(unit) == 7 || nal_type(unit) == 8) {
            EXPECT_FALSE(frame->has_value()) << "NAL type " << nal_type(unit);
        }
        if (frame->has_value()) ++pictures;
    }
    // Only the slice completes a picture, so exactly one frame arrives over all units; an empty
    // packet afterwards is accepted.
    EXPECT_EQ(pictures, 1);
    EXPECT_TRUE(decoder.decode({}).ok());
}

TEST(H264Decoder, RefusesPacketsAndPicturesBeyondItsLimits) {
    auto encoder = make_encoder();
    const auto packet = encode(encoder, solid({200, 40, 90}));

    // One byte under the packet's own size is the tightest limit that must refuse it.
    auto small_packets = make_decoder({.max_packet_bytes = packet.size() - 1});
    auto refused = small_packets.decode(packet);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("larger than the"), std::string::npos) << refused.error();

    // 8u << 20 is 8388608 bytes; one byte more must be refused under the default limits.
    const std::vector<std::uint8_t> oversized((8u << 20) + 1, 0);
    EXPECT_FALSE(make_decoder().decode(oversized).ok());

    auto small_pictures = make_decoder({.max_frame_pixels = kWidth * kHeight - 1});
    auto too_big = small_pictures.decode(packet);
    ASSERT_FALSE(too_big.ok());
    // 64x48 is 3072 pixels, one over the 3071 limit, and the message names both numbers.
    EXPECT_EQ(too_big.error(), "H.264 picture of 64x48 is larger than the 3071-pixel limit");

    // A limit equal to the pixel count still decodes, so the limit is inclusive.
    auto exact = make_decoder({.max_frame_pixels = kWidth * kHeight}).decode(packet);
    EXPECT_TRUE(exact.ok() && exact->has_value());
}

TEST(H264Decoder, RecoversAtTheNextIntraPictureAfterDamage) {
    auto encoder = make_encoder();
    auto decoder = make_decoder();
    auto picture = solid({60, 60, 60});
    encode(encoder, picture);  // the intra picture this decoder never sees
    // Brightening the red of the first 16 pixels makes the second picture differ, so it is sent as
    // a predicted slice, NAL type 1.
    for (std::size_t i = 0; i < 16 * 4; i += 4) picture[i] = 250;
    const auto predicted = encode(encoder, picture);
    ASSERT_EQ(nal_type(nal_units(predicted).at(0)), 1) << "expected a predicted slice";
    // A predicted picture without its reference, then noise: refused or empty, never a frame.
    const std::vector<std::vector<std::uint8_t>> damaged = {
        predicted,
        {0, 0, 0, 1, 0x65, 0xFF, 0x00, 0x13, 0x37},
        {0x12, 0x34, 0x56},
    };
    for (const auto& packet : damaged) {
        auto result = decoder.decode(packet);
        // An error or an empty result both pass; only a frame fails.
        EXPECT_FALSE(result.ok() && result->has_value()) << "packet of " << packet.size() << " bytes";
    }
    // An intra picture needs no earlier picture, so the decoder can start again from it.
    encoder.force_intra();
    auto frame = decoder.decode(encode(encoder, solid({20, 180, 60})));
    ASSERT_TRUE(frame.ok()) << frame.error();
    ASSERT_TRUE(frame->has_value());
    expect_all_pixels_near(**frame, {20, 180, 60}, 6);
}

// Pictures of one size reuse the buffers their holders let go of, never one still held: a held
// frame keeps its colour while later pictures decode, on this thread or after it was handed to
// another; a frame may outlive its decoder.
TEST(H264Decoder, ReusesOnlyThePixelsNoHolderKeeps) {
    auto encoder = make_encoder();
    std::optional<RgbaFrame> outliving;
    {
        auto decoder = make_decoder();
        auto next = [&](Rgb colour) {
            auto frame = decoder.decode(encode(encoder, solid(colour)));
            EXPECT_TRUE(frame.ok() && frame->has_value());
            return std::move(**frame);
        };
        RgbaFrame held = next({200, 40, 90});
        // The temporary frame dies at the end of this line, releasing its buffer for the next
        // picture of the same size.
        const std::uint8_t* dropped = next({20, 180, 60}).pixels.get();
        const RgbaFrame reused = next({40, 60, 220});
        EXPECT_EQ(reused.pixels.get(), dropped);
        EXPECT_NE(reused.pixels.get(), held.pixels.get());
        expect_all_pixels_near(held, {200, 40, 90}, 6);

        const std::uint8_t* handed = held.pixels.get();
        // The frame is moved into the thread and destroyed there when the lambda ends, so its
        // buffer is released from another thread.
        std::thread([frame = std::move(held)] { EXPECT_NE(frame.pixels.get(), nullptr); }).join();
        EXPECT_EQ(next({240, 240, 240}).pixels.get(), handed) << "let go of on another thread";
        // This frame is checked after the decoder's scope has closed.
        outliving = next({16, 16, 16});
    }
    expect_all_pixels_near(*outliving, {16, 16, 16}, 6);
}

// After a reset the decoder knows nothing of the old stream: a predicted picture of it gives
// no frame, and a new stream of another size decodes as in a new decoder.
TEST(H264Decoder, ResetStartsAFreshStream) {
    auto encoder = make_encoder();
    auto decoder = make_decoder();
    ASSERT_TRUE(decoder.decode(encode(encoder, solid({60, 60, 60}))).ok());
    auto picture = solid({60, 60, 60});
    for (std::size_t i = 0; i < 16 * 4; i += 4) picture[i] = 250;
    const auto predicted = encode(encoder, picture);
    ASSERT_EQ(nal_type(nal_units(predicted).at(0)), 1) << "expected a predicted slice";

    // After reset the predicted picture's reference is gone, as in the damage case above.
    ASSERT_TRUE(decoder.reset().ok());
    auto lost = decoder.decode(predicted);
    EXPECT_FALSE(lost.ok() && lost->has_value());

    auto other = make_encoder(48, 96);
    auto frame = decoder.decode(encode(other, solid({20, 180, 60}, 48, 96)));
    ASSERT_TRUE(frame.ok()) << frame.error();
    ASSERT_TRUE(frame->has_value());
    EXPECT_EQ((*frame)->width, 48u);
    expect_all_pixels_near(**frame, {20, 180, 60}, 6);
}

}  // namespace
}  // namespace host
