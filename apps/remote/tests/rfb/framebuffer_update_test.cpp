/*
 * Exercises the RFB server-message decoders against byte streams built with Wire.
 * read_framebuffer_update() paints Raw, CopyRect, RRE and Hextile rectangles into a Framebuffer in
 * a given pixel format. read_server_message() handles a type byte its caller has already read. A
 * MemoryReader serves the bytes whole or in given piece sizes, and a DecodeScratch carries working
 * buffers between calls. The tests check that both routes give the same pixels, that each message
 * is consumed exactly, that sizes past a limit are refused before scratch memory is reserved, and
 * that a failed update leaves the generation unchanged.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "rfb/framebuffer_update.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using rfbtest::rgb;
using rfbtest::Wire;

// The outcome of one decode: the rectangle count or an error, and the bytes the reader still
// holds, so a test can check a message was read exactly to its end.
struct Decoded {
    Result<std::uint16_t> result;
    std::size_t remaining;
};

// Feeds body through a MemoryReader, split into the given piece sizes when any are given, and
// decodes one update body in the client pixel format. Passing a shared scratch lets a test inspect
// or reuse its buffers afterwards.
Decoded decode(Framebuffer& fb, const std::vector<std::uint8_t>& body, DecodeScratch& scratch,
               std::vector<std::size_t> pieces = {}) {
    MemoryReader in(body, std::move(pieces));
    auto r = read_framebuffer_update(in, fb, client_pixel_format(), scratch);
    return {std::move(r), in.remaining()};
}

// Overload with a throwaway scratch for tests that do not look at it.
Decoded decode(Framebuffer& fb, const std::vector<std::uint8_t>& body) {
    DecodeScratch scratch;
    return decode(fb, body, scratch);
}

// Fills a framebuffer with a distinct colour per pixel through a Raw update.
void paint_pattern(Framebuffer& fb) {
    // One Raw rectangle covering the whole framebuffer. Colours x*10, y*10, 7 give each pixel of
    // the 8 by 6 CopyRect framebuffer its own value.
    Wire w;
    w.update(1).rect(0, 0, fb.width(), fb.height(), 0);
    for (std::uint16_t y = 0; y < fb.height(); ++y)
        for (std::uint16_t x = 0; x < fb.width(); ++x)
            w.pixel(static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 10), 7);
    ASSERT_TRUE(decode(fb, w.bytes).result.ok());
}

// The bytes of pixel x, y as the window surface reads them.
std::vector<std::uint8_t> stored(const Framebuffer& fb, std::uint16_t x, std::uint16_t y) {
    // row(y) points at the stored bytes of row y. Each pixel takes four bytes, so pixel x starts x
    // * 4 bytes in.
    const std::uint8_t* p = fb.row(y) + std::size_t{x} * 4;
    return {p, p + 4};
}

TEST(Framebuffer, StartsOpaqueBlackStoresBgrxAndCopiesSharePixelsUntilWritten) {
    Framebuffer fb(4, 3);
    EXPECT_EQ(fb.generation(), 0u);
    EXPECT_EQ(fb.pixels()->size(), 4u * 3u * 4u);
    for (std::uint16_t y = 0; y < 3; ++y)
        for (std::uint16_t x = 0; x < 4; ++x) ASSERT_EQ(stored(fb, x, y), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(fb.pixel_at(3, 2), rgb(0, 0, 0));
    fb.set_pixel(1, 1, rgb(1, 2, 3));
    EXPECT_EQ(fb.pixel_at(1, 1), rgb(1, 2, 3));
    // rgb(1, 2, 3) is stored as blue, green, red, then alpha 255.
    EXPECT_EQ(stored(fb, 1, 1), (std::vector<std::uint8_t>{3, 2, 1, 255}));
    fb.set_pixel(4, 0, rgb(9, 9, 9));  // outside: nothing
    // A write outside is dropped, and a read outside gives 0.
    EXPECT_EQ(fb.pixel_at(4, 0), 0u);

    // Growing keeps existing pixels at their coordinates and fills the new ones opaque black.
    fb.resize(5, 4);
    EXPECT_EQ(stored(fb, 1, 1), (std::vector<std::uint8_t>{3, 2, 1, 255}));
    EXPECT_EQ(stored(fb, 4, 3), (std::vector<std::uint8_t>{0, 0, 0, 255})) << "a grown area starts opaque black";
    fb.resize(4, 3);

    // Copying a Framebuffer shares its pixel buffer. The decode below must copy it before writing,
    // so published keeps black at 0,0 while fb gets the new pixel and keeps pixel 1,1.
    Framebuffer published = fb;
    EXPECT_EQ(published.pixels().get(), fb.pixels().get());
    auto held = published.pixels();
    ASSERT_TRUE(decode(fb, Wire().update(1).rect(0, 0, 1, 1, 0).pixel(50, 60, 70).bytes).result.ok());
    EXPECT_NE(fb.pixels().get(), held.get()) << "a shared buffer is copied before writing";
    EXPECT_EQ(published.pixel_at(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(fb.pixel_at(0, 0), rgb(50, 60, 70));
    EXPECT_EQ(fb.pixel_at(1, 1), rgb(1, 2, 3));
}

TEST(FramebufferUpdate, RawPaintsVisiblePartAndConsumesTheRest) {
    Framebuffer fb(4, 4);
    Wire w;
    w.update(2).rect(2, 3, 4, 2, 0);  // right half and bottom row outside
    // All eight pixels are sent although only two land, at 2,3 and 3,3. The rest must still be
    // read so that the second rectangle starts at the right byte.
    for (int i = 0; i < 8; ++i) w.pixel(static_cast<std::uint8_t>(i), 100, 200);
    w.rect(0, 0, 1, 1, 0).pixel(9, 8, 7);
    auto d = decode(fb, w.bytes);
    ASSERT_TRUE(d.result.ok()) << d.result.error();
    // The result counts rectangles, while the generation grows by one per update, not per
    // rectangle.
    EXPECT_EQ(*d.result, 2);
    EXPECT_EQ(d.remaining, 0u);
    EXPECT_EQ(fb.pixel_at(2, 3), rgb(0, 100, 200));
    EXPECT_EQ(fb.pixel_at(3, 3), rgb(1, 100, 200));
    EXPECT_EQ(fb.pixel_at(0, 0), rgb(9, 8, 7));
    EXPECT_EQ(fb.pixel_at(1, 3), rgb(0, 0, 0));
    EXPECT_EQ(fb.generation(), 1u);
}

TEST(FramebufferUpdate, RawRowsOfEveryLengthAndOffsetConvertEachPixel) {
    // Rows are converted several pixels a step where the processor allows: every length
    // around the step and every start within it must give the same pixels, and the padding
    // byte the server sends must never reach the alpha.
    for (std::uint16_t width = 1; width <= 37; ++width) {
        // x of at most 3 plus a width of at most 37 ends by column 40, so the pixel just past the
        // row always lies inside the 48-wide framebuffer.
        for (std::uint16_t x = 0; x < 4; ++x) {
            SCOPED_TRACE(testing::Message() << "width " << width << " at x " << x);
            Framebuffer fb(48, 2);
            Wire w;
            w.update(1).rect(x, 1, width, 1, 0);
            for (std::uint16_t i = 0; i < width; ++i) {
                // Each pixel goes on the wire as blue, green, red, then padding 0x5A. For i = 1
                // the bytes 3, 6, 9, 0x5A must give rgb(9, 6, 3).
                w.u8(static_cast<std::uint8_t>(3 * i)).u8(static_cast<std::uint8_t>(5 * i + 1));
                w.u8(static_cast<std::uint8_t>(7 * i + 2)).u8(0x5A);
            }
            ASSERT_TRUE(decode(fb, w.bytes).result.ok());
            for (std::uint16_t i = 0; i < width; ++i) {
                const std::uint32_t expected =
                    rgb(static_cast<std::uint8_t>(7 * i + 2), static_cast<std::uint8_t>(5 * i + 1),
                        static_cast<std::uint8_t>(3 * i));
                ASSERT_EQ(fb.pixel_at(static_cast<std::uint16_t>(x + i), 1), expected) << "pixel " << i;
            }
            if (x > 0) {
                EXPECT_EQ(fb.pixel_at(static_cast<std::uint16_t>(x - 1), 1), rgb(0, 0, 0));
            }
            EXPECT_EQ(fb.pixel_at(static_cast<std::uint16_t>(x + width), 1), rgb(0, 0, 0)) << "written past the row";
        }
    }
}

TEST(FramebufferUpdate, RawInEachPixelLayoutAndReadPatternMatchesPixelDecoding) {
    // 32-bit layouts are reordered straight into the framebuffer, others decoded pixel by pixel;
    // a stream that lends its bytes and one that arrives in pieces take different paths.
    const PixelFormat client = client_pixel_format();
    // red_low swaps the red and blue shifts, big flips the byte order, red_top moves red to the
    // top byte, and rgb565 is a 16-bit layout, so both conversion paths are compared with
    // decode_pixel.
    PixelFormat red_low = client;
    red_low.red_shift = 0;
    red_low.blue_shift = 16;
    PixelFormat big = client;
    big.big_endian = true;
    PixelFormat red_top = client;
    red_top.red_shift = 24;
    PixelFormat rgb565{16, 16, false, true, 31, 63, 31, 11, 5, 0};
    struct Geometry {
        std::uint16_t x, y, width, height;
    };
    // Whole rows of the framebuffer; clipped at the right and bottom; inside, narrower.
    const Geometry geometries[] = {{0, 1, 24, 9}, {20, 7, 9, 5}, {3, 2, 5, 4}};
    for (const PixelFormat& format : {client, red_low, big, red_top, rgb565}) {
        const unsigned bpp = bytes_per_pixel(format);
        for (const Geometry& g : geometries) {
            for (bool pieces : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "shift " << int{format.red_shift} << " big " << format.big_endian << " bpp " << bpp
                             << " at " << g.x << "," << g.y << " pieces " << pieces);
                Wire w;
                w.update(2).rect(g.x, g.y, g.width, g.height, 0);
                const std::size_t start = w.bytes.size();
                for (std::size_t i = 0; i < std::size_t{g.width} * g.height * bpp; ++i)
                    w.u8(static_cast<std::uint8_t>(i * 13 + i / 7));
                const std::vector<std::uint8_t> wire(w.bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                                     w.bytes.end());
                w.rect(0, 0, 1, 1, 1).u16(23).u16(10);  // whatever follows is read in step
                Framebuffer fb(24, 11);
                fb.set_pixel(23, 10, rgb(1, 2, 3));
                // The listed piece sizes split the stream inside headers and pixels at odd
                // offsets.
                MemoryReader in(w.bytes, pieces ? std::vector<std::size_t>{5, 1, 4096, 3} : std::vector<std::size_t>{});
                auto n = read_framebuffer_update(in, fb, format);
                ASSERT_TRUE(n.ok()) << n.error();
                EXPECT_EQ(in.remaining(), 0u);
                // The trailing CopyRect copies 23,10 onto 0,0. Equal pixels show that the bytes
                // after the Raw data were read at the right offset, whether 23,10 kept its seeded
                // colour or was painted by a clipped geometry.
                EXPECT_EQ(fb.pixel_at(0, 0), fb.pixel_at(23, 10));
                for (std::uint16_t y = 0; y < g.height; ++y)
                    for (std::uint16_t x = 0; x < g.width; ++x) {
                        // Pixels clipped off the 24 by 11 framebuffer are not checked.
                        if (g.x + x >= 24 || g.y + y >= 11) continue;
                        const std::uint32_t expected =
                            decode_pixel(format, wire.data() + (std::size_t{y} * g.width + x) * bpp);
                        ASSERT_EQ(fb.pixel_at(static_cast<std::uint16_t>(g.x + x), static_cast<std::uint16_t>(g.y + y)),
                                  expected)
                            << x << "," << y;
                    }
            }
        }
    }
}

TEST(FramebufferUpdate, RectanglesAtTheCoordinateLimitLandNowhere) {
    Framebuffer fb(4, 4);
    Wire w;
    // x + width passes 65535 here, and the rectangle must not wrap round onto columns 0 and 1.
    w.update(2).rect(65535, 65535, 2, 1, 0).pixel(1, 1, 1).pixel(2, 2, 2);
    // An RRE rectangle at 0,0 with a black background and one 3 by 3 subrectangle at x 65535,
    // which would reach columns 0 to 1 if its position wrapped.
    w.rect(0, 0, 4, 4, 2).u32(1).pixel(0, 0, 0).pixel(5, 5, 5).u16(65535).u16(0).u16(3).u16(3);
    auto d = decode(fb, w.bytes);
    ASSERT_TRUE(d.result.ok()) << d.result.error();
    for (std::uint16_t y = 0; y < 4; ++y)
        for (std::uint16_t x = 0; x < 4; ++x) EXPECT_EQ(fb.pixel_at(x, y), rgb(0, 0, 0));
}

TEST(FramebufferUpdate, CopyRectIsOverlapSafeAndReadsOutsideAsBlack) {
    struct Case {
        const char* name;
        std::uint16_t sx, sy, dx, dy, w, h;
    };
    const Case cases[] = {
        {"one pixel right over itself", 0, 0, 1, 0, 7, 6},
        {"one pixel left over itself", 1, 0, 0, 0, 7, 6},
        {"one row down over itself", 0, 0, 0, 1, 8, 5},
        {"one row up over itself", 0, 1, 0, 0, 8, 5},
        {"diagonal", 0, 0, 1, 1, 7, 5},
        {"source partly outside", 5, 4, 0, 0, 6, 4},
        {"source at the coordinate limit", 65535, 65535, 2, 2, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(8, 6);
        paint_pattern(fb);
        // A snapshot that shares pixels with fb. The decode copies fb's buffer before writing, so
        // before keeps the picture as it was.
        const Framebuffer before = fb;
        auto d = decode(fb, Wire().update(1).rect(c.dx, c.dy, c.w, c.h, 1).u16(c.sx).u16(c.sy).bytes);
        ASSERT_TRUE(d.result.ok()) << d.result.error();
        for (std::uint16_t y = 0; y < 6; ++y) {
            for (std::uint16_t x = 0; x < 8; ++x) {
                // Each destination pixel must equal its source pixel from before the copy, which
                // only holds if an overlapping copy runs in a safe direction. Sources off the
                // framebuffer read as black: in "source partly outside", destination 3,0 reads
                // source 8,4, past the 8-wide edge.
                bool in_dest = x >= c.dx && x < c.dx + c.w && y >= c.dy && y < c.dy + c.h;
                std::uint32_t sx = c.sx + (x - c.dx), sy = c.sy + (y - c.dy);
                std::uint32_t expected = !in_dest             ? before.pixel_at(x, y)
                                         : (sx < 8 && sy < 6) ? before.pixel_at(static_cast<std::uint16_t>(sx),
                                                                                static_cast<std::uint16_t>(sy))
                                                              : rgb(0, 0, 0);
                EXPECT_EQ(fb.pixel_at(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(FramebufferUpdate, RreFillsBackgroundThenSubrectanglesUnclippedByTheRectangle) {
    Framebuffer fb(8, 8);
    Wire w;
    w.update(1).rect(1, 1, 3, 3, 2).u32(2).pixel(10, 20, 30);
    w.pixel(200, 0, 0).u16(0).u16(0).u16(1).u16(1);
    w.pixel(0, 200, 0).u16(2).u16(2).u16(10).u16(2);  // reaches past the rectangle to the edge
    auto d = decode(fb, w.bytes);
    ASSERT_TRUE(d.result.ok()) << d.result.error();
    // Subrectangle positions are relative to the rectangle, so 0,0 lands on 1,1 and 2,2 on 3,3.
    // The second subrectangle spans 10 by 2 from there and is clipped only by the framebuffer, so
    // 7,4 is green and 7,5 below it stays black.
    EXPECT_EQ(fb.pixel_at(1, 1), rgb(200, 0, 0));
    EXPECT_EQ(fb.pixel_at(2, 1), rgb(10, 20, 30));
    EXPECT_EQ(fb.pixel_at(3, 3), rgb(0, 200, 0));
    EXPECT_EQ(fb.pixel_at(7, 4), rgb(0, 200, 0));
    EXPECT_EQ(fb.pixel_at(7, 5), rgb(0, 0, 0));
    EXPECT_EQ(fb.pixel_at(0, 0), rgb(0, 0, 0));
}

// Starts a 2 by 2 RRE update that claims count subrectangles on a (1,1,1) background without
// writing any of them.
Wire rre_header(std::uint32_t count) {
    Wire w;
    w.update(1).rect(0, 0, 2, 2, 2).u32(count).pixel(1, 1, 1);
    return w;
}

// Appends one subrectangle in colour (9,9,9) with the given offset and size, and returns w for
// chaining.
Wire& subrect(Wire& w, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) {
    return w.pixel(9, 9, 9).u16(x).u16(y).u16(width).u16(height);
}

// Each limit is tried at its value and one past it against a 16 by 16 framebuffer, so the limits
// apply to declared sizes, not to the visible part.
TEST(FramebufferUpdate, LimitsAtAndJustPastEachBound) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> body;
        const char* error;  // nullptr: accepted
    };
    Wire rect_4096 = Wire().update(4096);
    for (int i = 0; i < 4096; ++i) rect_4096.rect(0, 0, 0, 0, 0);
    Wire rre_two_halves = rre_header(2);
    // Two 4096 by 2048 subrectangles total 16777216 pixels, exactly 4096 * 4096. One extra 1 by 1
    // subrectangle passes the work limit, although the rectangle itself is 2 by 2.
    subrect(subrect(rre_two_halves, 0, 0, 4096, 2048), 0, 0, 4096, 2048);
    Wire rre_one_more = rre_header(3);
    subrect(subrect(subrect(rre_one_more, 0, 0, 4096, 2048), 0, 0, 4096, 2048), 0, 0, 1, 1);
    Wire rre_big_sub = rre_header(1);
    subrect(rre_big_sub, 0, 0, 4097, 4096);
    Wire rre_million = rre_header(1000000);
    // A million 1 by 1 subrectangles, the largest count accepted.
    for (int i = 0; i < 1000000; ++i) subrect(rre_million, 1, 1, 1, 1);
    // One background, then every tile a single byte that keeps it.
    Wire hextile_4096 = Wire().update(1).rect(0, 0, 4096, 4096, 5).u8(2).pixel(1, 2, 3).fill(256 * 256 - 1, 0);

    const Case cases[] = {
        {"no rectangles", Wire().update(0).bytes, nullptr},
        {"4096 rectangles", rect_4096.bytes, nullptr},
        {"4097 rectangles", Wire().update(4097).bytes, "RFB update has too many rectangles"},
        {"raw 4097x4096", Wire().update(1).rect(0, 0, 4097, 4096, 0).bytes, "RFB raw rectangle is too large"},
        {"raw 65535x65535", Wire().update(1).rect(0, 0, 65535, 65535, 0).bytes, "RFB raw rectangle is too large"},
        {"copy 4097x4096", Wire().update(1).rect(0, 0, 4097, 4096, 1).u16(0).u16(0).bytes,
         "RFB copy rectangle is too large"},
        {"copy 4096x4096", Wire().update(1).rect(0, 0, 4096, 4096, 1).u16(0).u16(0).bytes, nullptr},
        {"rre 1000001 subrectangles", rre_header(1000001).bytes, "RFB RRE update has too many subrectangles"},
        {"rre 1000000 subrectangles", rre_million.bytes, nullptr},
        {"rre background 4097x4096", Wire().update(1).rect(0, 0, 4097, 4096, 2).u32(0).pixel(0, 0, 0).bytes,
         "RRE background rectangle exceeds the pixel work limit"},
        {"rre subrectangles summing to 16777216", rre_two_halves.bytes, nullptr},
        {"rre one pixel more", rre_one_more.bytes, "RRE subrectangles exceed the pixel work limit"},
        {"rre subrectangle 4097x4096", rre_big_sub.bytes, "RRE subrectangle exceeds the pixel work limit"},
        {"encoding -225", Wire().update(1).rect(0, 0, 1, 1, -225).bytes, "unsupported RFB encoding -225"},
        {"encoding 6", Wire().update(1).rect(0, 0, 1, 1, 6).bytes, "unsupported RFB encoding 6"},
        {"hextile 4096x4096", hextile_4096.bytes, nullptr},
        {"truncated raw", Wire().update(1).rect(0, 0, 2, 1, 0).pixel(1, 2, 3).bytes, kEndOfStreamSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(16, 16);
        DecodeScratch scratch;
        auto d = decode(fb, c.body, scratch);
        // An accepted body must be read to its last byte and count one update. A refused one must
        // leave the generation at 0.
        if (c.error == nullptr) {
            ASSERT_TRUE(d.result.ok()) << d.result.error();
            EXPECT_EQ(d.remaining, 0u);
            EXPECT_EQ(fb.generation(), 1u);
        } else {
            ASSERT_FALSE(d.result.ok());
            EXPECT_EQ(d.result.error(), c.error);
            EXPECT_EQ(fb.generation(), 0u) << "a failed update is not counted";
        }
    }
}

TEST(FramebufferUpdate, RawOfExactly64MiBIsAcceptedAndRefusalsAllocateNothing) {
    Framebuffer fb(8, 8);
    Wire w;
    // 4096 * 4096 pixels of four bytes is 67108864 bytes, 64 MiB, the largest Raw rectangle
    // accepted. Only its top-left 8 by 8 lands.
    w.update(1).rect(0, 0, 4096, 4096, 0).fill(std::size_t{4096} * 4096 * 4, 0x40);
    DecodeScratch scratch;
    auto d = decode(fb, w.bytes, scratch);
    ASSERT_TRUE(d.result.ok()) << d.result.error();
    EXPECT_EQ(fb.pixel_at(7, 7), rgb(0x40, 0x40, 0x40));
    EXPECT_LE(scratch.wire.capacity(), 64u * 1024u) << "Raw pixels are read in bounded pieces";

    // Sizes past a limit are refused before any working memory is reserved.
    const std::vector<std::vector<std::uint8_t>> refused = {
        Wire().update(1).rect(0, 0, 4097, 4096, 0).bytes,
        Wire().update(1).rect(0, 0, 8, 8, 2).u32(1000001).bytes,
        Wire().update(1).rect(0, 0, 4097, 4096, 1).u16(1).u16(0).bytes,
    };
    for (const auto& body : refused) {
        // A fresh scratch per body, so any reservation a refused decode made would show in the
        // capacities.
        DecodeScratch fresh;
        Framebuffer small(8, 8);
        ASSERT_FALSE(decode(small, body, fresh).result.ok());
        EXPECT_EQ(fresh.wire.capacity() + fresh.staged.capacity(), 0u);
        EXPECT_EQ(fresh.records.capacity(), 0u);
    }
}

TEST(FramebufferUpdate, SameResultWhenBytesArriveInSmallPieces) {
    Wire w;
    w.update(3).rect(1, 1, 3, 2, 0);
    for (int i = 0; i < 6; ++i) w.pixel(static_cast<std::uint8_t>(i * 40), 3, 4);
    w.rect(0, 0, 5, 5, 2).u32(2).pixel(5, 6, 7);
    subrect(w, 1, 1, 2, 2);
    subrect(w, 3, 0, 1, 5);
    w.rect(4, 4, 3, 3, 1).u16(0).u16(0);
    Framebuffer whole(8, 8);
    Framebuffer pieces(8, 8);
    // The same scratch serves both decodes, so anything left from the first must not change the
    // second.
    DecodeScratch scratch;
    ASSERT_TRUE(decode(whole, w.bytes, scratch).result.ok());
    // Piece sizes 1, 2, 3, 1 cut headers and pixels in the middle of fields.
    auto d = decode(pieces, w.bytes, scratch, {1, 2, 3, 1});
    ASSERT_TRUE(d.result.ok()) << d.result.error();
    EXPECT_EQ(*pieces.pixels(), *whole.pixels());
}

TEST(FramebufferUpdate, GenerationCountsUpdatesAndStopsAtItsMaximum) {
    Framebuffer fb(2, 2);
    // Empty updates still count toward the generation.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(decode(fb, Wire().update(0).bytes).result.ok());
    EXPECT_EQ(fb.generation(), 3u);

    // One below the maximum: the next update reaches it, and the one after is refused.
    fb.set_generation(std::numeric_limits<std::uint64_t>::max() - 1);
    ASSERT_TRUE(decode(fb, Wire().update(0).bytes).result.ok());
    // An update(0) body is three bytes, so three remaining after the refusal show that nothing was
    // read.
    auto d = decode(fb, Wire().update(0).bytes);
    ASSERT_FALSE(d.result.ok());
    EXPECT_EQ(d.result.error(), "RFB framebuffer generation exhausted");
    EXPECT_EQ(d.remaining, 3u) << "nothing is read once the generation is exhausted";
    EXPECT_EQ(fb.generation(), std::numeric_limits<std::uint64_t>::max());
}

TEST(ServerMessages, OtherMessagesAreConsumedAndUnknownTypesFail) {
    Framebuffer fb(4, 4);
    DecodeScratch scratch;
    Wire w;
    w.fill(3, 0).u32(10).text("0123456789");            // ServerCutText
    w.u8(0).u16(0).u16(2).fill(12, 0xEE);               // SetColourMapEntries
    w.u8(0).u16(1).rect(0, 0, 1, 1, 0).pixel(1, 2, 3);  // FramebufferUpdate
    // The messages follow one another in one stream, and each call is given its type byte
    // separately, as a caller reads it first.
    MemoryReader in(w.bytes, {1, 2, 3, 1});
    auto a = read_server_message(in, 3, fb, client_pixel_format(), scratch);
    // SetColourMapEntries with two entries carries 2 * 6 = 12 bytes after its header, all skipped.
    auto b = read_server_message(in, 1, fb, client_pixel_format(), scratch);
    // Type 2 has no body and consumes nothing.
    auto c = read_server_message(in, 2, fb, client_pixel_format(), scratch);
    auto d = read_server_message(in, 0, fb, client_pixel_format(), scratch);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok() && d.ok());
    EXPECT_EQ(a->message, ServerMessage::ServerCutText);
    EXPECT_EQ(a->cut_text, "0123456789");
    EXPECT_EQ(b->message, ServerMessage::SetColourMapEntries);
    EXPECT_EQ(c->message, ServerMessage::Bell);
    EXPECT_EQ(d->message, ServerMessage::FramebufferUpdate);
    EXPECT_EQ(fb.pixel_at(0, 0), rgb(1, 2, 3));
    EXPECT_EQ(in.remaining(), 0u);

    // Unknown types fail on the type alone, so an empty reader is enough.
    for (std::uint8_t type : {4, 7, 9, 255}) {
        MemoryReader empty(std::vector<std::uint8_t>{});
        auto r = read_server_message(empty, type, fb, client_pixel_format(), scratch);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "unknown server message " + std::to_string(type));
    }
}

TEST(ServerMessages, HugeCutTextIsSkippedWithoutAllocatingIt) {
    Framebuffer fb(1, 1);
    DecodeScratch scratch;
    Wire w;
    // A declared length of 0x7FFFFFFF with only 1000 bytes behind it: the read runs out of stream,
    // and scratch.wire is never grown for the declared length.
    w.fill(3, 0).u32(0x7FFFFFFF).fill(1000, 'x');
    MemoryReader in(w.bytes);
    auto r = read_server_message(in, 3, fb, client_pixel_format(), scratch);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kEndOfStreamSentence);
    EXPECT_EQ(scratch.wire.capacity(), 0u);
}

TEST(DecodePixel, ScalesChannelsAndHonoursByteOrder) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> wire;
        std::uint32_t packed;
    };
    // Fields in order: bits per pixel, depth, big-endian, true colour, red, green and blue max,
    // then red, green and blue shift.
    PixelFormat rgb565{16, 16, false, true, 31, 63, 31, 11, 5, 0};
    PixelFormat rgb565_be = rgb565;
    rgb565_be.big_endian = true;
    PixelFormat bgr233{8, 8, false, true, 7, 7, 3, 0, 3, 6};
    PixelFormat no_blue{32, 24, false, true, 255, 255, 0, 16, 8, 0};
    // Channels scale to 0..255 with rounding. In "565 red half", 0x8000 gives red 16 of 31, and 16
    // * 255 / 31 = 131.6 becomes 132. A blue_max of 0 gives blue 0 whatever the bits hold.
    const Case cases[] = {
        {"client format", client_pixel_format(), {0x30, 0x20, 0x10, 0x99}, rgb(0x10, 0x20, 0x30)},
        {"565 white", rgb565, {0xFF, 0xFF}, rgb(255, 255, 255)},
        {"565 red half", rgb565, {0x00, 0x80}, rgb(132, 0, 0)},
        {"565 big-endian red", rgb565_be, {0xF8, 0x00}, rgb(255, 0, 0)},
        {"233 green max", bgr233, {0x38}, rgb(0, 255, 0)},
        {"max 0 gives 0", no_blue, {0xFF, 0xFF, 0xFF, 0xFF}, rgb(255, 255, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_pixel(c.format, c.wire.data()), c.packed);
    }
}

TEST(FramebufferUpdate, DecodesWithAnyValidPixelSizeAndRefusesInvalidOnes) {
    // In this 8-bit layout, 0x07 is red 7 of 7 at shift 0 and 0xC0 is blue 3 of 3 at shift 6, so
    // both come out full.
    PixelFormat one_byte{8, 8, false, true, 7, 7, 3, 0, 3, 6};
    Framebuffer fb(2, 1);
    MemoryReader in(std::move(Wire().update(1).rect(0, 0, 2, 1, 0).u8(0x07).u8(0xC0).bytes));
    ASSERT_TRUE(read_framebuffer_update(in, fb, one_byte).ok());
    EXPECT_EQ(fb.pixel_at(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(fb.pixel_at(1, 0), rgb(0, 0, 255));

    // Sizes 0, 33 and 64 are refused even for an update with no rectangles.
    for (std::uint8_t bits : {0, 33, 64}) {
        PixelFormat bad = client_pixel_format();
        bad.bits_per_pixel = bits;
        MemoryReader r(std::move(Wire().update(0).bytes));
        auto result = read_framebuffer_update(r, fb, bad);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "invalid RFB pixel format");
    }
}

}  // namespace
}  // namespace remote
