/*
 * Tests ZRLE decoding in read_framebuffer_update by playing the server's part: encode_tile writes
 * each tile in a chosen subencoding, ZrleWriter compresses the tiles through one deflate stream
 * that lasts for the writer's life, and Wire frames the update around them. Picture records the
 * image it expects while it generates the tiles, and expect_picture then compares that image with
 * the Framebuffer. The tests rely on DecodeScratch carrying the inflate state from one decode call
 * to the next. Reusing one scratch keeps the stream in step, and a fresh scratch shows that later
 * data depends on earlier data. The malformed cases check the error sentence and that the same
 * scratch refuses anything sent after the failure.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "expect_picture.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol_numbers.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using Bytes = std::vector<std::uint8_t>;
using rfbtest::rgb;
using rfbtest::Wire;

// The server's side: one deflate stream across every rectangle, flushed at the end of each.
class ZrleWriter {
public:
    // The stream is set up once per writer, so every rectangle shares one compression history and
    // a decoder must inflate them in the order they were produced.
    ZrleWriter() { deflateInit(&z_, Z_DEFAULT_COMPRESSION); }
    ~ZrleWriter() { deflateEnd(&z_); }
    ZrleWriter(const ZrleWriter&) = delete;
    ZrleWriter& operator=(const ZrleWriter&) = delete;

    // The rectangle body: the compressed length, then the compressed tiles.
    Bytes rectangle(const Bytes& tiles) {
        // The 1024 spare bytes leave room for one deflate call to take every input byte, and the
        // avail_in check below confirms that it did.
        Bytes out(tiles.size() + 1024);
        z_.next_in = const_cast<Bytef*>(tiles.data());
        z_.avail_in = static_cast<uInt>(tiles.size());
        z_.next_out = out.data();
        z_.avail_out = static_cast<uInt>(out.size());
        // With nothing to add since the last flush there is nothing to send either.
        const int ret = deflate(&z_, Z_SYNC_FLUSH);
        EXPECT_TRUE(ret == Z_OK || (ret == Z_BUF_ERROR && tiles.empty())) << ret;
        EXPECT_EQ(z_.avail_in, 0u);
        // Shrinks the buffer to the bytes deflate actually wrote. An empty rectangle after a flush
        // writes none and gives a zero length.
        out.resize(out.size() - z_.avail_out);
        return Wire().u32(static_cast<std::uint32_t>(out.size())).raw(out).bytes;
    }

private:
    z_stream z_{};
};

// encode_tile writes these as header bytes: Raw 0, Solid 1, Packed the palette size, PlainRle 128,
// PaletteRle 128 plus the palette size.
enum class Sub { Raw, Solid, Packed, PlainRle, PaletteRle };

// A client-format CPIXEL: B, G, R.
void put_cpixel(Bytes& out, std::uint32_t packed) {
    // Only the low three bytes of the packed value are written, which is the 3-byte CPIXEL of the
    // client format.
    out.push_back(static_cast<std::uint8_t>(packed >> 16));
    out.push_back(static_cast<std::uint8_t>(packed >> 8));
    out.push_back(static_cast<std::uint8_t>(packed));
}

// Writes length minus one as a run of 255 bytes followed by the remainder. For example, 300
// becomes 255 then 44, 256 becomes 255 then 0, and 1 becomes a single 0. Callers always pass a run
// of at least one.
void put_run_length(Bytes& out, std::size_t length) {
    std::size_t rest = length - 1;
    for (; rest >= 255; rest -= 255) out.push_back(255);
    out.push_back(static_cast<std::uint8_t>(rest));
}

// One tile of w x h pixels as the server would send it in the given subencoding.
Bytes encode_tile(Sub sub, const std::vector<std::uint32_t>& px, unsigned w, unsigned h) {
    // The palette keeps colours in order of first appearance, so the tile's first pixel always has
    // index 0.
    std::vector<std::uint32_t> palette;
    for (std::uint32_t p : px)
        if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
    auto index = [&](std::uint32_t p) {
        return static_cast<unsigned>(std::find(palette.begin(), palette.end(), p) - palette.begin());
    };
    Bytes out;
    switch (sub) {
        case Sub::Raw:
            out.push_back(0);
            for (std::uint32_t p : px) put_cpixel(out, p);
            break;
        case Sub::Solid:
            out.push_back(1);
            put_cpixel(out, px[0]);
            break;
        case Sub::Packed: {
            out.push_back(static_cast<std::uint8_t>(palette.size()));
            for (std::uint32_t p : palette) put_cpixel(out, p);
            // Index width follows the palette size: 2 colours take 1 bit, 3 or 4 take 2 bits, and
            // anything larger takes 4 bits.
            const unsigned bits = palette.size() == 2 ? 1 : palette.size() <= 4 ? 2 : 4;
            for (unsigned y = 0; y < h; ++y) {
                // used restarts on each row, so every row begins a fresh byte. A 2-wide row of
                // 2-bit indices fills only the top 4 bits of its byte.
                unsigned used = 0;
                for (unsigned x = 0; x < w; ++x) {
                    if (used % 8 == 0) out.push_back(0);
                    // Indices are packed most significant bit first. With 2 bits, the first pixel
                    // sits at shift 6 and the second at shift 4.
                    out.back() |= static_cast<std::uint8_t>(index(px[y * w + x]) << (8 - bits - used % 8));
                    used += bits;
                }
            }
            break;
        }
        case Sub::PlainRle:
        case Sub::PaletteRle: {
            const bool plain = sub == Sub::PlainRle;
            out.push_back(static_cast<std::uint8_t>(plain ? 128 : 128 + palette.size()));
            if (!plain)
                for (std::uint32_t p : palette) put_cpixel(out, p);
            // Runs are measured over the whole tile in row order, not per row, so one run can
            // continue past a row end.
            for (std::size_t i = 0; i < px.size();) {
                std::size_t run = 1;
                while (i + run < px.size() && px[i + run] == px[i]) ++run;
                if (plain) {
                    put_cpixel(out, px[i]);
                    put_run_length(out, run);
                } else if (run == 1) {
                    out.push_back(static_cast<std::uint8_t>(index(px[i])));
                } else {
                    out.push_back(static_cast<std::uint8_t>(0x80 | index(px[i])));
                    put_run_length(out, run);
                }
                i += run;
            }
            break;
        }
    }
    return out;
}

// The uint8 casts wrap each channel modulo 256. For example, colour(0) is rgb(0, 5, 255) and
// colour(1) is rgb(37, 96, 242).
std::uint32_t colour(unsigned n) {
    return rgb(static_cast<std::uint8_t>(n * 37), static_cast<std::uint8_t>(n * 91 + 5),
               static_cast<std::uint8_t>(255 - n * 13));
}

// A rectangle's tiles, each drawn by its own pattern and coded by its own subencoding, with
// the picture they make kept alongside to compare against.
struct Picture {
    // The expected image starts black and is stored row by row, width times height.
    Picture(std::uint16_t w, std::uint16_t h) : width(w), height(h), pixels(std::size_t{w} * h, rgb(0, 0, 0)) {}

    // Tiles left to right, top to bottom; `plan` gives each one's subencoding and pattern.
    using Pattern = std::uint32_t (*)(unsigned x, unsigned y, unsigned w);
    Bytes rectangle(std::uint16_t rx, std::uint16_t ry, std::uint16_t rw, std::uint16_t rh,
                    const std::vector<std::pair<Sub, Pattern>>& plan) {
        Bytes tiles;
        std::size_t next = 0;
        // Tiles are at most 64 square, and the last column and row are narrower. A width of 130
        // gives tile widths 64, 64 and 2.
        for (unsigned ty = 0; ty < rh; ty += 64) {
            for (unsigned tx = 0; tx < rw; tx += 64) {
                const unsigned tw = std::min(64u, rw - tx), th = std::min(64u, rh - ty);
                // plan.at fails if the plan has too few entries, and the check after the loop
                // catches extra ones.
                const auto& [sub, pattern] = plan.at(next++);
                std::vector<std::uint32_t> px;
                for (unsigned y = 0; y < th; ++y) {
                    for (unsigned x = 0; x < tw; ++x) {
                        px.push_back(pattern(x, y, tw));
                        const unsigned fx = rx + tx + x, fy = ry + ty + y;
                        // Coordinates are summed as unsigned, so a rectangle near 65535 does not
                        // wrap back onto the framebuffer. Pixels off the framebuffer are encoded
                        // but left out of the expected image.
                        if (fx < width && fy < height) pixels[fy * width + fx] = px.back();
                    }
                }
                const Bytes tile = encode_tile(sub, px, tw, th);
                tiles.insert(tiles.end(), tile.begin(), tile.end());
            }
        }
        EXPECT_EQ(next, plan.size()) << "one plan entry per tile";
        return tiles;
    }

    std::uint16_t width, height;
    std::vector<std::uint32_t> pixels;
};

// On success, the reader must have consumed the whole body, so a decoder that stops short of a
// rectangle's bytes fails here. pieces is passed to MemoryReader unchanged.
Result<std::uint16_t> decode(Framebuffer& fb, const Bytes& body, DecodeScratch& scratch,
                             const PixelFormat& format = client_pixel_format(), std::vector<std::size_t> pieces = {}) {
    MemoryReader in(body, std::move(pieces));
    auto r = read_framebuffer_update(in, fb, format, scratch);
    if (r.ok()) {
        EXPECT_EQ(in.remaining(), 0u);
    }
    return r;
}

constexpr std::int32_t kZrle = rfb::encoding::kZrle;

TEST(Zrle, EverySubencodingRebuildsItsTilesAndTheStreamRunsOnAcrossUpdates) {
    Framebuffer fb(140, 80);
    Picture picture(140, 80);
    ZrleWriter server;
    DecodeScratch scratch;

    // Six tiles, the right column 2 wide and the bottom row 6 high, so that packed rows end
    // part-way through a byte and runs cross row ends.
    Wire first;
    first.update(2).rect(3, 5, 130, 70, kZrle);
    // 130 by 70 tiles as 64, 64, 2 by 64, 6. The PlainRle runs of 300 need run bytes 255, 44. The
    // 3-colour packed tile is 2 wide at 2 bits, so it uses 4 bits a row. The first packed tile has
    // 2 colours at 1 bit over 64 pixels, which fills exactly 8 bytes.
    const Bytes tiles = picture.rectangle(
        3, 5, 130, 70,
        {{Sub::PlainRle, [](unsigned x, unsigned y, unsigned w) { return colour((y * w + x) / 300 % 3); }},
         {Sub::Packed, [](unsigned x, unsigned y, unsigned) { return colour((x / 3 + y) % 2); }},
         {Sub::Packed, [](unsigned x, unsigned y, unsigned) { return colour((x + y) % 3 + 4); }},
         {Sub::PaletteRle, [](unsigned x, unsigned y, unsigned) { return colour(x < 40 ? x % 5 : y % 2 + 6); }},
         {Sub::Raw, [](unsigned x, unsigned y, unsigned) { return colour(x * 6 + y); }},
         {Sub::Solid, [](unsigned, unsigned, unsigned) { return colour(9); }}});
    first.raw(server.rectangle(tiles));
    // An empty rectangle still takes its turn in the stream.
    first.rect(0, 0, 0, 0, kZrle).raw(server.rectangle({}));
    auto r = decode(fb, first.bytes, scratch);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_picture(fb, picture);

    // The 71 by 3 rectangle tiles as 64 and 7. Both packed tiles use 4-bit indices, so the 7-wide
    // rows end half-way through a byte.
    const Bytes second =
        Wire()
            .update(1)
            .rect(60, 0, 71, 3, kZrle)
            .raw(server.rectangle(picture.rectangle(
                60, 0, 71, 3,
                {{Sub::Packed, [](unsigned x, unsigned y, unsigned) { return colour((x + 5 * y) % 16); }},
                 {Sub::Packed, [](unsigned x, unsigned y, unsigned) { return colour((x + y) % 5 + 20); }}})))
            .bytes;

    // Without the first update's stream the second means nothing.
    Framebuffer other(140, 80);
    DecodeScratch fresh;
    // A scratch that never saw the first update cannot inflate this data, and the error must
    // mention zlib.
    auto alone = decode(other, second, fresh);
    ASSERT_FALSE(alone.ok());
    EXPECT_NE(alone.error().find("zlib"), std::string::npos) << alone.error();

    // The same scratch carries on from the first update. This time pieces {1, 5, 64} is passed to
    // the reader.
    r = decode(fb, second, scratch, client_pixel_format(), {1, 5, 64});
    ASSERT_TRUE(r.ok()) << r.error();
    expect_picture(fb, picture);
}

TEST(Zrle, TilesOutsideTheFramebufferAreDecodedButNotPainted) {
    Framebuffer fb(70, 50);
    Picture picture(70, 50);
    ZrleWriter server;
    DecodeScratch scratch;
    auto distinct = [](unsigned x, unsigned y, unsigned) { return colour(x + 64 * y); };
    Wire w;
    // In a 70 by 50 framebuffer, only the top-left 30 by 20 of this 64 by 64 tile is painted.
    w.update(3)
        .rect(40, 30, 64, 64, kZrle)
        .raw(server.rectangle(picture.rectangle(40, 30, 64, 64, {{Sub::Raw, distinct}})));
    // This rectangle lies wholly off the framebuffer and tiles into four. Its Solid tile sends
    // only the pattern's first pixel, and since nothing here is painted, Picture records none of
    // it.
    w.rect(65500, 65500, 100, 70, kZrle)
        .raw(server.rectangle(picture.rectangle(
            65500, 65500, 100, 70,
            {{Sub::Raw, distinct}, {Sub::Solid, distinct}, {Sub::PlainRle, distinct}, {Sub::Raw, distinct}})));
    // Decoding the tiles above kept the stream in step for this one.
    w.rect(0, 0, 2, 2, kZrle).raw(server.rectangle(picture.rectangle(0, 0, 2, 2, {{Sub::Raw, distinct}})));
    auto r = decode(fb, w.bytes, scratch);
    ASSERT_TRUE(r.ok()) << r.error();
    expect_picture(fb, picture);
}

TEST(Zrle, CpixelTakesTheSignificantBytesOfEachPixelFormat) {
    // Each case gives a pixel format, the CPIXEL width expected for it, the raw bytes of two
    // pixels, and the colours they must become in the framebuffer.
    struct Case {
        const char* name;
        PixelFormat format;
        unsigned cpixel;
        Bytes two_pixels;
        std::uint32_t first, second;
    };
    const Case cases[] = {
        {"client format", client_pixel_format(), 3, {0x30, 0x20, 0x10, 3, 2, 1}, rgb(0x10, 0x20, 0x30), rgb(1, 2, 3)},
        {"colour in the high bytes",
         {32, 24, false, true, 255, 255, 255, 24, 16, 8},
         3,
         {0x30, 0x20, 0x10, 3, 2, 1},
         rgb(0x10, 0x20, 0x30),
         rgb(1, 2, 3)},
        {"big endian, colour in the low bytes",
         {32, 24, true, true, 255, 255, 255, 16, 8, 0},
         3,
         {0x10, 0x20, 0x30, 1, 2, 3},
         rgb(0x10, 0x20, 0x30),
         rgb(1, 2, 3)},
        {"big endian, colour in the high bytes",
         {32, 24, true, true, 255, 255, 255, 24, 16, 8},
         3,
         {0x10, 0x20, 0x30, 1, 2, 3},
         rgb(0x10, 0x20, 0x30),
         rgb(1, 2, 3)},
        {"depth 32 keeps four bytes",
         {32, 32, false, true, 255, 255, 255, 16, 8, 0},
         4,
         {0x30, 0x20, 0x10, 0, 3, 2, 1, 0},
         rgb(0x10, 0x20, 0x30),
         rgb(1, 2, 3)},
        {"16 bits",
         {16, 16, false, true, 31, 63, 31, 11, 5, 0},
         2,
         {0x00, 0xF8, 0x1F, 0x00},
         rgb(255, 0, 0),
         rgb(0, 0, 255)},
        {"8 bits", {8, 8, false, true, 7, 7, 3, 0, 3, 6}, 1, {0x07, 0xC0}, rgb(255, 0, 0), rgb(0, 0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zrle_cpixel_bytes(c.format), c.cpixel);
        Framebuffer fb(2, 1);
        ZrleWriter server;
        DecodeScratch scratch;
        // Header 0 marks a Raw tile, and a 2 by 1 rectangle is a single tile, so the body is two
        // CPIXELs.
        Bytes tile{0};
        tile.insert(tile.end(), c.two_pixels.begin(), c.two_pixels.end());
        auto r =
            decode(fb, Wire().update(1).rect(0, 0, 2, 1, kZrle).raw(server.rectangle(tile)).bytes, scratch, c.format);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(fb.pixel_at(0, 0), c.first);
        EXPECT_EQ(fb.pixel_at(1, 0), c.second);
    }
}

TEST(Zrle, MalformedRectanglesFailWithASentenceAndStopTheStream) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        Bytes tiles;  // compressed by the test server
        Bytes wire;   // sent as it is when not empty
        const char* sentence;
    };
    const Bytes pixel{1, 2, 3};
    // Builds a head, then the 3-byte pixel, then an optional tail.
    auto with_pixel = [&](Bytes head, Bytes tail = {}) {
        Bytes b = std::move(head);
        b.insert(b.end(), pixel.begin(), pixel.end());
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Worked cases: 0xC0 shifted down by 6 gives index 3, past a palette of 3. Header 130 means
    // two palette entries, so index 2 is too high. A run byte of 1 means length 2 in a 1-pixel
    // tile. A 0x80 run with byte 4 means length 5 in a 4-pixel tile. A 2 by 2 raw tile needs 12
    // bytes but gets 7.
    const Case cases[] = {
        {"subencoding 17", 1, 1, with_pixel({17}), {}, "invalid subencoding 17"},
        {"subencoding 127", 1, 1, with_pixel({127}), {}, "invalid subencoding 127"},
        {"subencoding 129", 1, 1, with_pixel({129}), {}, "invalid subencoding 129"},
        {"packed index past a palette of 3", 1, 1, Wire().u8(3).fill(9, 1).u8(0xC0).bytes, {}, "index out of range"},
        {"palette run index past a palette of 2",
         1,
         1,
         Wire().u8(130).fill(6, 1).u8(2).bytes,
         {},
         "index out of range"},
        {"plain run one past the tile", 1, 1, with_pixel({128}, {1}), {}, "run passes the end"},
        {"plain run of 255s", 2, 2, with_pixel({128}, Bytes(40, 255)), {}, "run passes the end"},
        {"palette run past the tile", 2, 2, Wire().u8(130).fill(6, 1).u8(0x80).u8(4).bytes, {}, "run passes the end"},
        {"raw tile short of a pixel", 2, 2, Wire().u8(0).fill(9, 7).bytes, {}, "ends before its tiles do"},
        {"no tile at all", 1, 1, {}, {}, "ends before its tiles do"},
        {"a byte after the last tile", 1, 1, with_pixel({1}, {0}), {}, "more data than its tiles"},
        {"not zlib", 1, 1, {}, Wire().u32(8).text("garbage!").bytes, "not a valid zlib stream"},
        {"compressed length past its limit", 1, 1, {}, Wire().u32(kMaxZrleCompressedBytes + 1).bytes, "too large"},
        {"area past its limit", 4097, 4096, {}, Wire().u32(0).bytes, "too large"},
        {"connection ends inside the data", 1, 1, {}, Wire().u32(100).fill(10, 0).bytes, kEndOfStreamSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(4, 4);
        ZrleWriter server;
        DecodeScratch scratch;
        Wire w;
        // Cases with their own wire bytes skip the server's compressor entirely.
        w.update(1).rect(0, 0, c.width, c.height, kZrle).raw(c.wire.empty() ? server.rectangle(c.tiles) : c.wire);
        auto r = decode(fb, w.bytes, scratch);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find(c.sentence), std::string::npos) << r.error();

        // The stream is at an unknown point now: what follows is refused, not misread.
        auto after =
            decode(fb, Wire().update(1).rect(0, 0, 1, 1, kZrle).raw(server.rectangle(with_pixel({1}))).bytes, scratch);
        ASSERT_FALSE(after.ok());
        EXPECT_NE(after.error().find("earlier error"), std::string::npos) << after.error();
    }
}

}  // namespace
}  // namespace remote
