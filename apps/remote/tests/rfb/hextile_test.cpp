/*
 * Tests decoding of Hextile rectangles in one FramebufferUpdate into a Framebuffer. Each test
 * builds server bytes with Wire, decodes them through decode(), and compares every pixel with an
 * Expected picture painted tile by tile by hand. The cases cover colours carried from tile to
 * tile, raw tiles, short tiles at the right and bottom, tiles outside the framebuffer and the
 * sentence for each malformed tile.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfb/framebuffer_update.h"
#include "rfb/protocol_numbers.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using rfbtest::rgb;
using rfbtest::Wire;

constexpr std::int32_t kHextile = rfb::encoding::kHextile;

// Decodes in the client pixel format with fresh scratch; on success every byte must be consumed,
// so reading too little or too much also fails.
Result<std::uint16_t> decode(Framebuffer& fb, const std::vector<std::uint8_t>& body) {
    MemoryReader in(body);
    DecodeScratch scratch;
    auto r = read_framebuffer_update(in, fb, client_pixel_format(), scratch);
    if (r.ok()) {
        EXPECT_EQ(in.remaining(), 0u);
    }
    return r;
}

// The expected picture, painted the way each tile says.
struct Expected {
    // Pixels start as rgb(0, 0, 0), so any pixel no tile touches must keep that colour in the
    // framebuffer.
    Expected(std::uint16_t w, std::uint16_t h) : width(w), pixels(std::size_t{w} * h, rgb(0, 0, 0)) {}
    // Paints row-major with no bounds check, so callers keep the block inside the picture.
    void fill(unsigned x, unsigned y, unsigned w, unsigned h, std::uint32_t colour) {
        for (unsigned r = y; r < y + h; ++r)
            for (unsigned c = x; c < x + w; ++c) pixels[r * width + c] = colour;
    }
    std::uint16_t width;
    std::vector<std::uint32_t> pixels;
};

// Counts every differing pixel but reports only the first five, so one bad tile does not flood the
// output.
void expect_same(const Framebuffer& fb, const Expected& want) {
    std::size_t differing = 0;
    for (std::uint16_t y = 0; y < fb.height(); ++y)
        for (std::uint16_t x = 0; x < fb.width(); ++x)
            if (fb.pixel_at(x, y) != want.pixels[std::size_t{y} * want.width + x] && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(differing, 0u);
}

TEST(Hextile, TilesPaintRawBackgroundsAndSubrectanglesWithColoursCarriedAcrossTiles) {
    // 40x20 at (1,2): tiles 16, 16 and 8 wide, 16 and 4 high.
    Framebuffer fb(44, 24);
    Expected want(44, 24);
    const std::uint32_t red = rgb(200, 0, 0), green = rgb(0, 200, 0), blue = rgb(0, 0, 200), grey = rgb(90, 90, 90);
    Wire w;
    // Mask bits below: 1 raw, 2 background, 4 foreground, 8 subrectangles, 16 coloured
    // subrectangles. A subrectangle is a byte with x in the high nibble and y in the low, then one
    // with width minus 1 and height minus 1.
    w.update(1).rect(1, 2, 40, 20, kHextile);
    // Background and foreground with two subrectangles, one in the tile's far corner.
    w.u8(2 | 4 | 8).pixel(200, 0, 0).pixel(0, 200, 0).u8(2).u8(0x12).u8(0x31).u8(0xFF).u8(0x00);
    // 0x12, 0x31 is 4x2 at 1,2 of the tile; 0xFF, 0x00 is 1x1 at 15,15.
    want.fill(1, 2, 16, 16, red);
    want.fill(1 + 1, 2 + 2, 4, 2, green);
    want.fill(1 + 15, 2 + 15, 1, 1, green);
    // Only subrectangles: background and foreground carried from the tile before.
    w.u8(8).u8(1).u8(0x00).u8(0xF0);
    // Mask 8 alone fills with the carried red, then 0x00, 0xF0 draws a 16x1 strip in the carried
    // green.
    want.fill(17, 2, 16, 16, red);
    want.fill(17, 2, 16, 1, green);
    // A raw tile, 8 wide.
    w.u8(1);
    // Raw pixels come row by row, so pixel i sits at column i % 8 and row i / 8 of this 8x16 tile.
    for (unsigned i = 0; i < 8 * 16; ++i) w.pixel(static_cast<std::uint8_t>(i), 7, 9);
    for (unsigned i = 0; i < 8 * 16; ++i)
        want.fill(33 + i % 8, 2 + i / 8, 1, 1, rgb(static_cast<std::uint8_t>(i), 7, 9));
    // After a raw tile the colours still carry; this one is plain background.
    w.u8(0);
    want.fill(1, 18, 16, 4, red);
    // Coloured subrectangles over a new background; the foreground is left as it was.
    w.u8(2 | 8 | 16).pixel(0, 0, 200).u8(2).pixel(90, 90, 90).u8(0x01).u8(0x12).pixel(200, 0, 0).u8(0xF3).u8(0x00);
    // In this 16x4 tile, grey at 0x01, 0x12 is 2x3 at 0,1 and red at 0xF3, 0x00 is 1x1 at 15,3.
    want.fill(17, 18, 16, 4, blue);
    want.fill(17, 19, 2, 3, grey);
    want.fill(17 + 15, 18 + 3, 1, 1, red);
    // The strip uses green, set in the first tile, because coloured subrectangles do not replace
    // the foreground.
    w.u8(8).u8(1).u8(0x00).u8(0x70);
    want.fill(33, 18, 8, 4, blue);
    want.fill(33, 18, 8, 1, green);
    auto r = decode(fb, w.bytes);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_same(fb, want);
}

TEST(Hextile, TilesOutsideTheFramebufferAreReadButNotPainted) {
    Framebuffer fb(20, 20);
    Expected want(20, 20);
    Wire w;
    w.update(2).rect(12, 12, 32, 16, kHextile);
    // This 32x16 rectangle at 12,12 on a 20x20 framebuffer is two tiles; the first spans columns
    // 12 to 27, so only 8x8 shows, and its 10x10 subrectangle at 6,6 shows only 2x2.
    w.u8(2 | 8 | 16).pixel(1, 2, 3).u8(1).pixel(4, 5, 6).u8(0x66).u8(0x99);  // crosses the edge
    // This tile starts at column 28, past the edge, but its bytes must still be read so the next
    // rectangle lines up.
    w.u8(2).pixel(7, 8, 9);                                                  // wholly outside
    want.fill(12, 12, 8, 8, rgb(1, 2, 3));
    want.fill(18, 18, 2, 2, rgb(4, 5, 6));
    // Starting at column 65530 and 20 wide, it ends past 65535; both tiles are read, and nothing
    // may wrap round to the left columns.
    w.rect(65530, 0, 20, 1, kHextile).u8(2).pixel(9, 9, 9).u8(0);
    auto r = decode(fb, w.bytes);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_same(fb, want);
}

TEST(Hextile, MalformedTilesFailWithASentence) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        std::vector<std::uint8_t> tiles;
        const char* sentence;
    };
    // Mask 0 on the first tile has no background to carry. 0x20, 0x20 is 3x1 at x 2, ending at
    // column 5 of a 4-wide tile. 0x01, 0x02 is 1x3 at row 1, ending at row 4 of a 3-high tile.
    // 4097x4096 fails before any tile byte, and a raw 4x4 tile needs 64 bytes but gets 20.
    const Case cases[] = {
        {"first tile without a background", 4, 4, {0}, "no background"},
        {"subrectangles without a foreground", 4, 4, Wire().u8(2 | 8).pixel(1, 1, 1).u8(1).u8(0).u8(0).bytes,
         "no foreground"},
        {"subrectangle past the right edge", 4, 4, Wire().u8(2 | 4 | 8).fill(8, 1).u8(1).u8(0x20).u8(0x20).bytes,
         "passes the end of its tile"},
        {"subrectangle past the bottom edge", 16, 3, Wire().u8(2 | 4 | 8).fill(8, 1).u8(1).u8(0x01).u8(0x02).bytes,
         "passes the end of its tile"},
        {"unknown bit in the mask", 4, 4, Wire().u8(32).bytes, "invalid subencoding 32"},
        {"area past its limit", 4097, 4096, {}, "too large"},
        {"connection ends inside a raw tile", 4, 4, Wire().u8(1).fill(20, 0).bytes, kEndOfStreamSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(16, 16);
        auto r = decode(fb, Wire().update(1).rect(0, 0, c.width, c.height, kHextile).raw(c.tiles).bytes);
        ASSERT_FALSE(r.ok());
        // Matched as a substring, so the full error may carry more words around the sentence.
        EXPECT_NE(r.error().find(c.sentence), std::string::npos) << r.error();
    }
}

}  // namespace
}  // namespace remote
