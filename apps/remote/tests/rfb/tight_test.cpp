/*
 * Tests the Tight rectangle decoder by building server bytes with TightWriter and Wire and
 * decoding them into a Framebuffer through read_server_message. Each test paints a Picture
 * alongside the bytes it sends, then compares the framebuffer with it through expect_picture or
 * checks pixels directly. A DecodeScratch carries the zlib streams between rectangles and updates.
 * Tests that need streams to run on therefore reuse one scratch with one TightWriter, while a
 * fresh pair starts from nothing. Error cases check the failure sentence, and check that a scratch
 * which has failed refuses later updates.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expect_picture.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol_numbers.h"
#include "tools/rfbtest/tight_writer.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using rfbtest::Bytes;
using rfbtest::rgb;
using rfbtest::TightFilter;
using rfbtest::TightWriter;
using rfbtest::Wire;

constexpr std::int32_t kTight = rfb::encoding::kTight;

// What the framebuffer should hold, painted by the test beside the bytes it sends.
struct Picture {
    // Every pixel starts black, row-major, width × height.
    Picture(std::uint16_t w, std::uint16_t h) : width(w), height(h), pixels(std::size_t{w} * h, rgb(0, 0, 0)) {}

    using Pattern = std::uint32_t (*)(unsigned x, unsigned y);
    // The rectangle's own pixels, also painted where they land.
    std::vector<std::uint32_t> draw(unsigned rx, unsigned ry, unsigned rw, unsigned rh, Pattern pattern) {
        std::vector<std::uint32_t> px;
        for (unsigned y = 0; y < rh; ++y)
            for (unsigned x = 0; x < rw; ++x) {
                px.push_back(pattern(x, y));
                // Pixels past the right or bottom edge are still returned for encoding but are not
                // painted. For example, in a 40-wide picture a rectangle at x 30 of width 20
                // paints only columns 30 to 39.
                if (rx + x < width && ry + y < height) pixels[(ry + y) * width + rx + x] = px.back();
            }
        return px;
    }

    std::uint16_t width, height;
    std::vector<std::uint32_t> pixels;
};

// Decodes one FramebufferUpdate body, handing pieces to MemoryReader along with the body. On
// success it also expects the whole body consumed, so a decoder that reads too few or too many
// bytes fails even when its pixels are right.
Result<ServerEvent> decode(Framebuffer& fb, const Bytes& body, DecodeScratch& scratch,
                           const PixelFormat& format = client_pixel_format(), std::vector<std::size_t> pieces = {}) {
    MemoryReader in(body, std::move(pieces));
    auto r = read_server_message(in, rfb::server_message::kFramebufferUpdate, fb, format, scratch);
    if (r.ok()) {
        EXPECT_EQ(in.remaining(), 0u);
    }
    return r;
}

// The uint8 casts wrap, giving each n a distinct-looking colour. For n = 3: 3·37 = 111, 3·91 + 5 =
// 278 wraps to 22, and 255 − 39 = 216, so the result is rgb(111, 22, 216).
std::uint32_t colour(unsigned n) {
    return rgb(static_cast<std::uint8_t>(n * 37), static_cast<std::uint8_t>(n * 91 + 5),
               static_cast<std::uint8_t>(255 - n * 13));
}

TEST(Tight, EveryFilterAndStreamRebuildsItsPixelsAndTheStreamsRunOnAcrossUpdates) {
    Framebuffer fb(90, 60);
    Picture picture(90, 60);
    TightWriter server;
    DecodeScratch scratch;

    // One rectangle of the first update: where it lands, the filter and zlib stream number
    // TightWriter encodes it with, and whether the copy filter is named by a filter byte instead
    // of implied.
    struct Piece {
        const char* name;
        unsigned x, y, w, h;
        TightFilter filter;
        unsigned stream;
        Picture::Pattern pattern;
        bool explicit_copy = false;
    };
    // Widths that end bitmap rows part-way through a byte; some data short enough to travel
    // uncompressed; every stream used.
    const Piece pieces[] = {
        {"copy", 0, 0, 30, 10, TightFilter::Copy, 0, [](unsigned x, unsigned y) { return colour(x * 7 + y * 3); }},
        {"copy named", 30, 0, 20, 9, TightFilter::Copy, 1, [](unsigned x, unsigned y) { return colour(x ^ y); }, true},
        {"two-colour bitmap", 50, 0, 13, 11, TightFilter::Palette, 2,
         [](unsigned x, unsigned y) { return colour((x / 3 + y) % 2); }},
        {"five colours", 63, 0, 27, 12, TightFilter::Palette, 3,
         [](unsigned x, unsigned y) { return colour((x + 2 * y) % 5 + 10); }},
        {"256 colours", 0, 12, 32, 16, TightFilter::Palette, 1,
         [](unsigned x, unsigned y) { return colour((y * 32 + x) % 256); }},
        {"gradient", 32, 12, 40, 30, TightFilter::Gradient, 2,
         [](unsigned x, unsigned y) {
             return rgb(static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8 + (x * y) % 7),
                        static_cast<std::uint8_t>(250 - x * 5 + (x % 3) * 40));
         }},
        {"three pixels uncompressed", 72, 12, 3, 1, TightFilter::Copy, 3,
         [](unsigned x, unsigned) { return colour(x + 40); }},
        {"bitmap of one byte", 72, 13, 8, 1, TightFilter::Palette, 0,
         [](unsigned x, unsigned) { return colour(x % 3 == 0); }},
        {"gradient uncompressed", 72, 14, 2, 1, TightFilter::Gradient, 0,
         [](unsigned x, unsigned) { return rgb(200, static_cast<std::uint8_t>(x * 90), 3); }},
    };
    Wire first;
    // One more than the pieces, for the 90x60 fill that paints the background first so later
    // rectangles overwrite it.
    first.update(static_cast<std::uint16_t>(std::size(pieces) + 1));
    first.rect(0, 0, 90, 60, kTight).raw(server.fill(rgb(9, 8, 7)));
    picture.draw(0, 0, 90, 60, [](unsigned, unsigned) { return rgb(9, 8, 7); });
    for (const Piece& p : pieces) {
        // draw both paints the expected picture and returns the exact pixels handed to
        // TightWriter, so what is sent and what is expected come from one source.
        const auto px = picture.draw(p.x, p.y, p.w, p.h, p.pattern);
        first
            .rect(static_cast<std::uint16_t>(p.x), static_cast<std::uint16_t>(p.y), static_cast<std::uint16_t>(p.w),
                  static_cast<std::uint16_t>(p.h), kTight)
            .raw(server.basic(px, p.w, p.h, p.filter, p.stream, 0, p.explicit_copy));
    }
    auto r = decode(fb, first.bytes, scratch);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_picture(fb, picture);
    // All ten rectangles, the nine pieces plus the background fill, are Tight and none of them is
    // JPEG.
    EXPECT_EQ(r->rectangles.tight, std::size(pieces) + 1);
    EXPECT_EQ(r->rectangles.tight_jpeg, 0u);

    // Stream 1 runs on; stream 2 starts again on both sides.
    auto dots = [](unsigned x, unsigned y) { return colour((x * 3 + y * 5) % 11); };
    // The second update reuses server and scratch, so whatever stream 1 built up during the first
    // update is still in place on both sides.
    Wire second;
    second.update(2)
        .rect(5, 40, 40, 20, kTight)
        .raw(server.basic(picture.draw(5, 40, 40, 20, dots), 40, 20, TightFilter::Copy, 1));
    second.rect(50, 45, 40, 15, kTight)
        .raw(server.basic(picture.draw(50, 45, 40, 15, dots), 40, 15, TightFilter::Gradient, 2, 0x4));

    // Without the first update's streams the second means nothing.
    Framebuffer other(90, 60);
    DecodeScratch fresh;
    // A fresh scratch has none of the first update's stream history, so inflating stream 1 fails
    // and the error names zlib.
    auto alone = decode(other, second.bytes, fresh);
    ASSERT_FALSE(alone.ok());
    EXPECT_NE(alone.error().find("zlib"), std::string::npos) << alone.error();

    // The same bytes now go to the scratch that decoded the first update, this time with the
    // pieces 1, 5 and 64 passed to the reader.
    r = decode(fb, second.bytes, scratch, client_pixel_format(), {1, 5, 64});
    ASSERT_TRUE(r.ok()) << r.error();
    expect_picture(fb, picture);
}

TEST(Tight, RectanglesPastTheFramebufferEdgeAreDecodedButOnlyTheirInsideIsPainted) {
    Framebuffer fb(40, 30);
    Picture picture(40, 30);
    TightWriter server;
    DecodeScratch scratch;
    auto distinct = [](unsigned x, unsigned y) { return colour(x + 64 * y); };
    Wire w;
    w.update(4);
    // The rectangle runs 10 columns and 10 rows past the 40x30 framebuffer, yet all of its 20x20
    // pixels still come out of stream 0.
    w.rect(30, 20, 20, 20, kTight)
        .raw(server.basic(picture.draw(30, 20, 20, 20, distinct), 20, 20, TightFilter::Copy, 0));
    // At x 65530 this lies wholly outside the framebuffer. Picture is not drawn here, so the
    // framebuffer must stay as it was.
    w.rect(65530, 10, 20, 5, kTight).raw(server.fill(colour(3)));
    // The fill runs past both edges; Picture clips it to columns 20 to 39 and rows 25 to 29.
    w.rect(20, 25, 30, 10, kTight).raw(server.fill(colour(4)));
    picture.draw(20, 25, 30, 10, [](unsigned, unsigned) { return colour(4); });
    // Decoding the pixels outside kept stream 0 in step for this one.
    w.rect(0, 0, 10, 5, kTight).raw(server.basic(picture.draw(0, 0, 10, 5, distinct), 10, 5, TightFilter::Copy, 0));
    auto r = decode(fb, w.bytes, scratch);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_picture(fb, picture);
}

// A JPEG made here with the library; the decoded picture must be close to what went in.
TEST(Tight, JpegRectanglesAreDecodedCloseToThePictureAndClippedAtTheEdge) {
    auto smooth = [](unsigned x, unsigned y) {
        return rgb(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(200 - y * 3),
                   static_cast<std::uint8_t>((x + y) * 2));
    };
    // Both a coarse and a fine quality must stay within the same error bounds.
    for (const int quality : {50, 95}) {
        SCOPED_TRACE(quality);
        Framebuffer fb(64, 48);
        Picture picture(64, 48);
        TightWriter server;
        DecodeScratch scratch;
        const auto px = picture.draw(8, 4, 48, 40, smooth);
        // This rectangle runs past the 64x48 edge and overlaps the first one from (40, 30). All
        // 48x40 pixels go into the JPEG, but only the inside is expected to be painted.
        const auto edge = picture.draw(40, 30, 48, 40, smooth);
        Wire w;
        w.update(2).rect(8, 4, 48, 40, kTight).raw(server.jpeg(rfbtest::encode_jpeg(px, 48, 40, quality)));
        w.rect(40, 30, 48, 40, kTight).raw(server.jpeg(rfbtest::encode_jpeg(edge, 48, 40, quality)));
        auto r = decode(fb, w.bytes, scratch);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->rectangles.tight, 2u);
        EXPECT_EQ(r->rectangles.tight_jpeg, 2u);

        // Where nothing was drawn the framebuffer stays as it was; elsewhere each channel is
        // within 3 on average and 40 at most of the picture.
        std::uint64_t sum = 0, samples = 0;
        int worst = 0;
        for (std::uint16_t y = 0; y < 48; ++y)
            for (std::uint16_t x = 0; x < 64; ++x) {
                const std::uint32_t want = picture.pixels[y * 64u + x], got = fb.pixel_at(x, y);
                // Picture starts black and smooth never yields black in these rows, because its
                // green, 200 − 3y, is never a multiple of 256 here. Black therefore marks pixels
                // nothing should have touched.
                if (want == rgb(0, 0, 0)) {
                    ASSERT_EQ(got, want) << x << "," << y;
                    continue;
                }
                for (unsigned c = 0; c < 4; ++c) {
                    // c counts bytes from the low end of the 32-bit pixel.
                    const int d = std::abs(int((got >> (8 * c)) & 0xFF) - int((want >> (8 * c)) & 0xFF));
                    worst = std::max(worst, d);
                    sum += static_cast<std::uint64_t>(d);
                    // samples counts only the three low bytes, while the fourth byte's difference
                    // still goes into sum and worst, so any change there raises the average.
                    samples += c < 3;
                }
            }
        EXPECT_LT(double(sum) / double(samples), 3.0);
        EXPECT_LE(worst, 40);
    }
}

TEST(Tight, PixelsTakeThreeBytesOnlyInAFormatOfThreeWholeByteChannels) {
    struct Case {
        const char* name;
        PixelFormat format;
        bool tpixel;
        Bytes pixel;  // one pixel as it travels
        std::uint32_t expected;
    };
    // Formats are listed as bits per pixel, depth, big endian, true colour, the red, green and
    // blue maxima, then their shifts. For 16 bits, {0x1F, 0xF8} read low byte first is 0xF81F,
    // giving red 31, green 0 and blue 31, scaled to rgb(255, 0, 255). For 8 bits, 0xC7 gives red
    // 7, green 0 and blue 3, which is the same colour.
    const Case cases[] = {
        {"client format", client_pixel_format(), true, {0x10, 0x20, 0x30}, rgb(0x10, 0x20, 0x30)},
        {"big endian, colour in the high bytes",
         {32, 24, true, true, 255, 255, 255, 24, 16, 8},
         true,
         {0x10, 0x20, 0x30},
         rgb(0x10, 0x20, 0x30)},
        {"depth 32 keeps four bytes",
         {32, 32, false, true, 255, 255, 255, 16, 8, 0},
         false,
         {0x30, 0x20, 0x10, 0},
         rgb(0x10, 0x20, 0x30)},
        {"16 bits", {16, 16, false, true, 31, 63, 31, 11, 5, 0}, false, {0x1F, 0xF8}, rgb(255, 0, 255)},
        {"8 bits", {8, 8, false, true, 7, 7, 3, 0, 3, 6}, false, {0xC7}, rgb(255, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Three-byte pixels are used only for the 32-bit, depth-24 formats with 255 maxima.
        // Otherwise a pixel travels at its full width, so the fill and row bytes below change size
        // with it.
        EXPECT_EQ(tight_uses_tpixel(c.format), c.tpixel);
        Framebuffer fb(4, 2);
        DecodeScratch scratch;
        // A fill over the top row, then the same pixel four times through the copy filter
        // (uncompressed when short) over the bottom row.
        Wire w;
        // Control byte 0x80 is a fill, and its single pixel follows in the wire size above.
        w.update(2).rect(0, 0, 4, 1, kTight).u8(0x80).raw(c.pixel);
        // 0x00 is a basic rectangle on stream 0 with no filter byte, so the copy filter applies.
        // server.data supplies the stream-0 data for the four repeated pixels.
        w.rect(0, 1, 4, 1, kTight).u8(0x00);
        Bytes row;
        for (int i = 0; i < 4; ++i) row.insert(row.end(), c.pixel.begin(), c.pixel.end());
        TightWriter server;
        w.raw(server.data(0, row));
        auto r = decode(fb, w.bytes, scratch, c.format);
        ASSERT_TRUE(r.ok()) << r.error();
        for (std::uint16_t y = 0; y < 2; ++y)
            for (std::uint16_t x = 0; x < 4; ++x) EXPECT_EQ(fb.pixel_at(x, y), c.expected) << x << "," << y;
    }
}

TEST(Tight, TheGradientFilterPredictsEachChannelInTheFormatsOwnRange) {
    // 16 bits: red and blue to 31, green to 63.
    const PixelFormat format{16, 16, false, true, 31, 63, 31, 11, 5, 0};
    // Packs 5-6-5 channels and sends them low byte first, since the format is not big endian.
    auto wire = [](unsigned r, unsigned g, unsigned b) {
        const unsigned v = (r << 11) | (g << 5) | b;
        return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
    };
    Bytes filtered;
    for (const Bytes& p : {wire(0, 0, 0), wire(31, 1, 2), wire(31, 2, 0), wire(1, 0, 0)})
        filtered.insert(filtered.end(), p.begin(), p.end());
    Framebuffer fb(2, 2);
    DecodeScratch scratch;
    TightWriter server;
    Wire w;
    // 0x40 flags a filter byte, and 2 selects the gradient filter.
    w.update(1).rect(0, 0, 2, 2, kTight).u8(0x40).u8(2).raw(filtered);  // 8 bytes: uncompressed
    auto r = decode(fb, w.bytes, scratch, format);
    ASSERT_TRUE(r.ok()) << r.error();
    // Scales a channel to 8 bits with rounding. For example (1·255 + 31) / 63 = 4, (2·255 + 15) /
    // 31 = 16, (2·255 + 31) / 63 = 8 and (3·255 + 31) / 63 = 12.
    auto scaled = [](unsigned v, unsigned max) { return static_cast<std::uint8_t>((v * 255 + max / 2) / max); };
    EXPECT_EQ(fb.pixel_at(0, 0), rgb(0, 0, 0));
    // On the top row the pixel above and the pixel above-left count as zero and the left pixel is
    // black, so the prediction is zero and the wire value (31, 1, 2) stands.
    EXPECT_EQ(fb.pixel_at(1, 0), rgb(255, scaled(1, 63), scaled(2, 31)));
    // At the start of the second row the left and above-left pixels count as zero and the pixel
    // above is black, so (31, 2, 0) comes through unchanged.
    EXPECT_EQ(fb.pixel_at(0, 1), rgb(255, scaled(2, 63), 0));
    // Red: 31 + 31 - 0 clamps to 31, plus 1 wraps to 0. Green: 2 + 1 - 0 = 3. Blue: 0 + 2 - 0 = 2.
    EXPECT_EQ(fb.pixel_at(1, 1), rgb(0, scaled(3, 63), scaled(2, 31)));
}

TEST(Tight, LastRectEndsAnUpdateAnnouncedWithoutACount) {
    Framebuffer fb(8, 8);
    DecodeScratch scratch;
    TightWriter server;
    Wire w;
    // A count of 0xFFFF announces an update that ends with a LastRect rectangle instead of after a
    // fixed number of rectangles.
    w.update(0xFFFF).rect(0, 0, 8, 8, kTight).raw(server.fill(colour(1)));
    w.rect(2, 2, 2, 2, kTight).raw(server.fill(colour(2)));
    w.rect(0, 0, 0, 0, rfb::encoding::kLastRect);
    MemoryReader in(w.bytes);
    auto n = read_framebuffer_update(in, fb, client_pixel_format(), scratch);
    ASSERT_TRUE(n.ok()) << n.error();
    // The LastRect marker is not counted, so only the two fills are.
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(fb.pixel_at(0, 0), colour(1));
    EXPECT_EQ(fb.pixel_at(3, 3), colour(2));
    // Any other count past the limit is still refused.
    const Bytes too_many = Wire().update(kMaxUpdateRectangles + 1).bytes;
    MemoryReader big(too_many);
    EXPECT_FALSE(read_framebuffer_update(big, fb, client_pixel_format(), scratch).ok());
}

TEST(Tight, MalformedRectanglesFailWithASentenceAndStopTheStreams) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        Bytes body;
        const char* sentence;
    };
    TightWriter server;
    // A new TightWriter starts a fresh zlib stream, matching the fresh scratch each case is
    // decoded with.
    auto zlib_of = [&](Bytes filtered) {
        TightWriter fresh;
        return fresh.data(0, filtered);
    };
    auto finished_stream = [] {
        // A stream the server ended, with bytes after its end.
        Bytes plain(20, 1), packed(64);
        uLongf size = packed.size();
        compress(packed.data(), &size, plain.data(), plain.size());
        packed.resize(size);
        // The stray byte after the complete zlib stream is counted in the compact length, so the
        // decoder meets data after the stream's end.
        packed.push_back(0);
        Bytes out = rfbtest::tight_compact_length(static_cast<std::uint32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    };
    const std::vector<std::uint32_t> four(4, colour(1));
    const Bytes gradient_jpeg = rfbtest::encode_jpeg(std::vector<std::uint32_t>(6 * 4, colour(2)), 6, 4, 80);
    // In these bodies the control byte's high nibble picks the compression, so 0xA0 asks for 10
    // and 0x90 starts a JPEG. 0x40 adds a filter byte, and the palette filter's next byte is its
    // size less one, each colour taking three bytes. In the one-colour bitmap case, 0x40 sets the
    // second pixel's bit, which is index 1. Width 5 needs 15 bytes where 12 come, width 4 needs 12
    // where 15 come, and a compact length byte with its top bit set, like 0x80, needs another
    // byte.
    const Case cases[] = {
        {"compression 10", 1, 1, Wire().u8(0xA0).bytes, "invalid compression 10"},
        {"filter 3", 1, 1, Wire().u8(0x40).u8(3).bytes, "invalid filter 3"},
        {"index past a palette of 3", 4, 1, Wire().u8(0x40).u8(1).u8(2).fill(9, 1).raw({0, 1, 2, 3}).bytes,
         "index out of range"},
        {"bitmap index past a palette of 1", 2, 1, Wire().u8(0x40).u8(1).u8(0).fill(3, 1).u8(0x40).bytes,
         "index out of range"},
        {"wider than a row may be", 2049, 1, Wire().u8(0x00).bytes, "wider than 2048"},
        {"area past its limit", 4097, 4096, Wire().u8(0x80).fill(3, 0).bytes, "too large"},
        {"not zlib", 4, 1, Wire().u8(0x00).u8(12).text("garbage text").bytes, "not a valid zlib stream"},
        {"zlib data short of the pixels", 5, 1, Wire().u8(0x00).raw(zlib_of(Bytes(12, 1))).bytes,
         "ends before its pixels do"},
        {"zlib data past the pixels", 4, 1, Wire().u8(0x00).raw(zlib_of(Bytes(15, 1))).bytes,
         "more data than its pixels"},
        {"bytes after the zlib stream ended", 20, 1,
         Wire().u8(0x40).u8(1).u8(2).fill(9, 1).raw(finished_stream()).bytes, "goes on after its zlib stream ended"},
        {"JPEG of another size", 4, 6, server.jpeg(gradient_jpeg), "size differs from its rectangle"},
        {"JPEG of nothing", 4, 6, Wire().u8(0x90).u8(0).bytes, "JPEG image is not valid"},
        {"JPEG that is not one", 4, 6, Wire().u8(0x90).u8(5).text("hello").bytes, "JPEG image is not valid"},
        {"connection ends inside the data", 4, 1, Wire().u8(0x00).u8(20).fill(5, 0).bytes, kEndOfStreamSentence},
        {"connection ends inside the compact length", 4, 1, Wire().u8(0x00).u8(0x80).bytes, kEndOfStreamSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(4, 4);
        DecodeScratch scratch;
        Wire w;
        w.update(1).rect(0, 0, c.width, c.height, kTight).raw(c.body);
        auto r = decode(fb, w.bytes, scratch);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find(c.sentence), std::string::npos) << r.error();

        // The streams are at an unknown point now: what follows is refused, not misread.
        auto after = decode(fb, Wire().update(1).rect(0, 0, 1, 1, kTight).raw(server.fill(1)).bytes, scratch);
        ASSERT_FALSE(after.ok());
        EXPECT_NE(after.error().find("earlier error"), std::string::npos) << after.error();
    }
}

}  // namespace
}  // namespace remote
