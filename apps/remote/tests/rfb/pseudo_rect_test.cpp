/*
 * Tests the pseudo-rectangles of a FramebufferUpdate read through read_server_message. DesktopSize
 * and ExtendedDesktopSize resize the framebuffer and report a DesktopLayout or a refused request,
 * and Cursor comes back as an RGBA image instead of being painted. update() runs one message and
 * returns the event with the bytes left, so each test checks the event, the framebuffer and that
 * the message was read exactly. The last test splits the bytes into pieces and cuts them at every
 * length.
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

constexpr std::int32_t kDesktopSize = -223;
constexpr std::int32_t kExtendedDesktopSize = -308;
constexpr std::int32_t kCursor = -239;

// Pairs the result with in.remaining(), so a test can check the message was consumed to its last
// byte.
struct Decoded {
    Result<ServerEvent> event;
    std::size_t remaining;
};

// One FramebufferUpdate body through read_server_message.
Decoded update(Framebuffer& fb, const std::vector<std::uint8_t>& bytes, DecodeScratch& scratch,
               const PixelFormat& format = client_pixel_format(), std::vector<std::size_t> pieces = {}) {
    // Non-empty pieces split the bytes as the reader hands them out, to check decoding across
    // short reads.
    MemoryReader in(bytes, std::move(pieces));
    auto event = read_server_message(in, 0, fb, format, scratch);
    return {std::move(event), in.remaining()};
}

Decoded update(Framebuffer& fb, const std::vector<std::uint8_t>& bytes) {
    DecodeScratch scratch;
    return update(fb, bytes, scratch);
}

// An ExtendedDesktopSize rectangle with the given screens, each {id, x, y, w, h, flags}.
Wire& extended_size(Wire& w, std::uint16_t reason, std::uint16_t status, std::uint16_t width, std::uint16_t height,
                    const std::vector<Screen>& screens) {
    // In ExtendedDesktopSize the rectangle's x and y carry reason and status, and its width and
    // height the new desktop size.
    w.rect(reason, status, width, height, kExtendedDesktopSize);
    // A screen count byte and three padding bytes come before the screens.
    w.u8(static_cast<std::uint8_t>(screens.size())).fill(3, 0);
    // Each screen is 16 bytes: a 32-bit id, x, y, width and height as 16-bit values, and 32-bit
    // flags.
    for (const Screen& s : screens) w.u32(s.id).u16(s.x).u16(s.y).u16(s.width).u16(s.height).u32(s.flags);
    return w;
}

// A 3x2 framebuffer whose pixel (x, y) is rgb(x + 1, y + 1, 9).
Framebuffer painted_3x2() {
    Framebuffer fb(3, 2);
    for (std::uint16_t y = 0; y < 2; ++y)
        for (std::uint16_t x = 0; x < 3; ++x)
            fb.set_pixel(x, y, rgb(static_cast<std::uint8_t>(x + 1), static_cast<std::uint8_t>(y + 1), 9));
    return fb;
}

TEST(DesktopSize, ResizesKeepingTheTopLeftAndReportsTheLayout) {
    const std::vector<Screen> two_screens = {{7, 0, 0, 2, 1, 0}, {0xA0B0C0D0, 2, 0, 3, 4, 0x80000001}};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint16_t width, height;
        DesktopLayout layout;
    };
    // A plain DesktopSize reports only width and height, leaving the other layout fields at their
    // defaults.
    DesktopLayout plain_grow;
    plain_grow.width = 5;
    plain_grow.height = 4;
    DesktopLayout extended_shrink;
    extended_shrink.width = 2;
    extended_shrink.height = 1;
    extended_shrink.reason = 2;
    extended_shrink.screens = two_screens;
    extended_shrink.extended = true;
    // Reason 1 with status 0 is this client's own request granted; no screens are sent, so the
    // list is empty.
    DesktopLayout granted = extended_shrink;
    granted.width = 5;
    granted.height = 4;
    granted.reason = 1;
    granted.screens = {};
    Wire shrink;
    extended_size(shrink.update(1), 2, 0, 2, 1, two_screens);
    Wire grant;
    extended_size(grant.update(1), 1, 0, 5, 4, {});
    const Case cases[] = {
        {"DesktopSize grows", Wire().update(1).rect(0, 0, 5, 4, kDesktopSize).bytes, 5, 4, plain_grow},
        {"ExtendedDesktopSize shrinks, another client's change", shrink.bytes, 2, 1, extended_shrink},
        {"our request granted", grant.bytes, 5, 4, granted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb = painted_3x2();
        // The copy made before the update must keep its 3x2 size and pixels after fb is resized.
        const Framebuffer published = fb;
        auto d = update(fb, c.bytes);
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        EXPECT_EQ(d.remaining, 0u);
        ASSERT_TRUE(d.event->desktop.has_value());
        EXPECT_EQ(*d.event->desktop, c.layout);
        EXPECT_FALSE(d.event->resize_refused.has_value());
        ASSERT_EQ(fb.width(), c.width);
        ASSERT_EQ(fb.height(), c.height);
        // Four bytes per pixel, so a 5x4 desktop needs exactly 80 bytes.
        EXPECT_EQ(fb.pixels()->size(), std::size_t{c.width} * c.height * 4);
        for (std::uint16_t y = 0; y < c.height; ++y)
            for (std::uint16_t x = 0; x < c.width; ++x)
                EXPECT_EQ(fb.pixel_at(x, y), x < 3 && y < 2 ? published.pixel_at(x, y) : rgb(0, 0, 0)) << x << "," << y;
        EXPECT_EQ(published.width(), 3) << "a published frame keeps its size and pixels";
        EXPECT_EQ(published.pixel_at(2, 1), rgb(3, 2, 9));
        // Each case resizes once and expects generation 1.
        EXPECT_EQ(fb.generation(), 1u);
    }
}

TEST(DesktopSize, LaterRectanglesPaintIntoTheNewSize) {
    Framebuffer fb(2, 2);
    Wire w;
    // Encoding 0 is Raw; its 1x1 rectangle at 5,2 lies outside the old 2x2 framebuffer, so it only
    // lands if the DesktopSize before it has already taken effect.
    w.update(2).rect(0, 0, 6, 3, kDesktopSize).rect(5, 2, 1, 1, 0).pixel(1, 2, 3);
    auto d = update(fb, w.bytes);
    ASSERT_TRUE(d.event.ok()) << d.event.error();
    EXPECT_EQ(fb.pixel_at(5, 2), rgb(1, 2, 3));
}

TEST(DesktopSize, ARefusedRequestIsReportedAndChangesNothing) {
    for (std::uint16_t status : {1, 2, 3, 4}) {
        SCOPED_TRACE(status);
        Framebuffer fb = painted_3x2();
        Wire w;
        // Any non-zero status is a refusal: size and screen are still read, as remaining 0 shows,
        // but only the status is reported and the framebuffer keeps its size and pixels.
        extended_size(w.update(1), 1, status, 0, 0, {{1, 0, 0, 9, 9, 0}});  // the size is undefined
        auto d = update(fb, w.bytes);
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        EXPECT_EQ(d.remaining, 0u);
        EXPECT_EQ(d.event->resize_refused, status);
        EXPECT_FALSE(d.event->desktop.has_value());
        EXPECT_EQ(fb.width(), 3);
        EXPECT_EQ(fb.height(), 2);
        EXPECT_EQ(fb.pixel_at(1, 1), rgb(2, 2, 9));
    }
}

TEST(DesktopSize, RefusesEmptyOversizeAndTooManyScreens) {
    std::vector<Screen> screens_64(64, Screen{1, 0, 0, 1, 1, 0});
    Wire at_limit;
    // 4096x4096 is exactly 16 megapixels, and 64 screens is the most allowed.
    extended_size(at_limit.update(1), 0, 0, 4096, 4096, screens_64);
    Wire over_limit;
    // Only the count 65 and padding follow, so getting the screen sentence instead of end of
    // stream shows the count is refused before any screen is read.
    over_limit.update(1).rect(0, 0, 8, 8, kExtendedDesktopSize).u8(65).fill(3, 0);
    Wire too_wide;
    extended_size(too_wide.update(1), 0, 0, 4097, 4096, {});
    Wire no_height;
    extended_size(no_height.update(1), 2, 0, 640, 0, {});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        {"16 megapixels and 64 screens", at_limit.bytes, nullptr},
        {"65 screens", over_limit.bytes, "RFB desktop has 65 screens, more than the 64 the client takes"},
        {"one column past 16 megapixels", too_wide.bytes,
         "the VNC server's new desktop size 4097x4096 is empty or above the 16 megapixel limit"},
        {"no height", no_height.bytes,
         "the VNC server's new desktop size 640x0 is empty or above the 16 megapixel limit"},
        {"DesktopSize of no width", Wire().update(1).rect(0, 0, 0, 10, kDesktopSize).bytes,
         "the VNC server's new desktop size 0x10 is empty or above the 16 megapixel limit"},
        {"DesktopSize 65535x65535", Wire().update(1).rect(0, 0, 65535, 65535, kDesktopSize).bytes,
         "the VNC server's new desktop size 65535x65535 is empty or above the 16 megapixel limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(4, 4);
        auto d = update(fb, c.bytes);
        if (c.error == nullptr) {
            ASSERT_TRUE(d.event.ok()) << d.event.error();
            EXPECT_EQ(d.event->desktop->screens.size(), 64u);
            EXPECT_EQ(fb.width(), 4096);
        } else {
            ASSERT_FALSE(d.event.ok());
            EXPECT_EQ(d.event.error(), c.error);
            // A refused size fails the whole message and leaves the framebuffer at 4x4.
            EXPECT_EQ(fb.width(), 4) << "a refused size leaves the framebuffer as it was";
        }
    }
}

TEST(RfbMessages, SetDesktopSizeAsksForOneScreenCoveringTheDesktop) {
    // Type 251, padding, width 0x0780, height 0x0438, one screen and padding, then the screen: id
    // 0x01020304, x 0, y 0, the same size and zero flags.
    EXPECT_EQ(encode_set_desktop_size(0x0780, 0x0438, 0x01020304),
              (std::vector<std::uint8_t>{251,  0,    0x07, 0x80, 0x04, 0x38, 1, 0,  // header, one screen
                                         1,    2,    3,    4,    0,    0,    0, 0,  // id, x, y
                                         0x07, 0x80, 0x04, 0x38, 0,    0,    0, 0}));
}

// A 2x2 cursor whose rows carry two mask bytes each, so a row's mask must be found by its width
// rounded up, and whose masked-out pixels carry colour that must not show.
TEST(Cursor, DecodesPixelsWithTheMaskAsAlpha) {
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> bytes;
        CursorImage image;
    };
    const PixelFormat bgr233{8, 8, false, true, 7, 7, 3, 0, 3, 6};
    // Writes each packed colour low byte first, four bytes per pixel, the layout the expected rgba
    // is compared in.
    auto rgba = [](std::initializer_list<std::uint32_t> packed) {
        std::vector<std::uint8_t> out;
        for (std::uint32_t p : packed)
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(p >> shift));
        return out;
    };
    Wire nine_wide;
    // The rectangle's x and y give the hotspot, here 8,0.
    nine_wide.update(1).rect(8, 0, 9, 1, kCursor);
    for (int i = 0; i < 9; ++i) nine_wide.pixel(static_cast<std::uint8_t>(10 * i), 0, 0);
    // Nine pixels need two mask bytes a row: 0x81 marks columns 0 and 7 and 0x80 column 8, so
    // pixels 1 to 6 must come back off despite their colour.
    nine_wide.u8(0x81).u8(0x80);  // columns 0, 7 and 8
    const std::uint32_t red10 = rgb(10, 0, 0), off = 0;
    // In the first case 0x80 shows column 0 of row 0 and 0x40 column 1 of row 1. In the one-byte
    // format 0x07 and 0xC0 each set one channel to its maximum, which scales to 255. A hotspot of
    // 40,3 on a 1x2 cursor moves to 0,1, the last column and row.
    const Case cases[] = {
        {"client format, hotspot 1,0", PixelFormat(client_pixel_format()),
         Wire()
             .update(1)
             .rect(1, 0, 2, 2, kCursor)
             .pixel(1, 2, 3)
             .pixel(4, 5, 6)
             .pixel(7, 8, 9)
             .pixel(10, 11, 12)
             .u8(0x80)
             .u8(0x40)
             .bytes,
         CursorImage{2, 2, 1, 0, rgba({rgb(1, 2, 3), off, off, rgb(10, 11, 12)})}},
        {"nine wide: the mask row takes two bytes", PixelFormat(client_pixel_format()), nine_wide.bytes,
         CursorImage{9, 1, 8, 0, rgba({rgb(0, 0, 0), off, off, off, off, off, off, rgb(70, 0, 0), rgb(80, 0, 0)})}},
        {"one byte a pixel", bgr233, Wire().update(1).rect(0, 0, 2, 1, kCursor).u8(0x07).u8(0xC0).u8(0xC0).bytes,
         CursorImage{2, 1, 0, 0, rgba({rgb(255, 0, 0), rgb(0, 0, 255)})}},
        {"hotspot outside moves to the edge", PixelFormat(client_pixel_format()),
         Wire().update(1).rect(40, 3, 1, 2, kCursor).pixel(10, 0, 0).pixel(10, 0, 0).u8(0x80).u8(0x00).bytes,
         CursorImage{1, 2, 0, 1, rgba({red10, off})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framebuffer fb(4, 4);
        DecodeScratch scratch;
        auto d = update(fb, c.bytes, scratch, c.format);
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        EXPECT_EQ(d.remaining, 0u);
        ASSERT_TRUE(d.event->cursor.has_value());
        EXPECT_EQ(*d.event->cursor, c.image);
        EXPECT_EQ(fb.pixel_at(0, 0), rgb(0, 0, 0)) << "a cursor is not painted into the framebuffer";
    }
}

TEST(Cursor, EmptyMeansNoCursorAndTheSideIsBounded) {
    // Either side 0 carries no bytes: the raw rectangle after it must still decode.
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {0, 5}, {7, 0}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        Framebuffer fb(2, 2);
        // The raw pixel appears at 0,0 only if the empty cursor consumed no bytes.
        auto d = update(fb, Wire().update(2).rect(3, 3, w, h, kCursor).rect(0, 0, 1, 1, 0).pixel(4, 5, 6).bytes);
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        ASSERT_TRUE(d.event->cursor.has_value());
        EXPECT_TRUE(d.event->cursor->empty());
        EXPECT_EQ(fb.pixel_at(0, 0), rgb(4, 5, 6));
    }

    Wire largest;
    // The largest cursor: 128x128 pixels of four bytes, then 16 mask bytes for each of the 128
    // rows.
    largest.update(1).rect(0, 0, 128, 128, kCursor).fill(128 * 128 * 4, 0x7F).fill(16 * 128, 0xFF);
    Framebuffer fb(2, 2);
    auto d = update(fb, largest.bytes);
    ASSERT_TRUE(d.event.ok()) << d.event.error();
    EXPECT_EQ(d.event->cursor->rgba.size(), 128u * 128u * 4u);

    // One past 128 on either side, or the 16-bit maximum, is refused with a sentence naming the
    // size.
    for (auto [w, h] : {std::pair<std::uint16_t, std::uint16_t>{129, 1}, {1, 129}, {65535, 65535}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        DecodeScratch scratch;
        auto refused = update(fb, Wire().update(1).rect(0, 0, w, h, kCursor).bytes, scratch);
        ASSERT_FALSE(refused.event.ok());
        EXPECT_EQ(refused.event.error(),
                  "RFB cursor " + std::to_string(w) + "x" + std::to_string(h) + " is larger than 128x128");
        // The scratch buffer never grew, so the size is checked before any cursor bytes are read.
        EXPECT_EQ(scratch.wire.capacity(), 0u) << "refused before reading";
    }
}

TEST(PseudoRectangles, EveryCutFailsAsEndOfStreamAndPiecesChangeNothing) {
    Wire w;
    // The message holds an ExtendedDesktopSize of 3x2, a 2x1 cursor with both pixels shown, then a
    // DesktopSize of 1x1, so the framebuffer ends 1 wide.
    extended_size(w.update(3), 0, 0, 3, 2, {{5, 0, 0, 3, 2, 0}});
    w.rect(0, 0, 2, 1, kCursor).pixel(1, 1, 1).pixel(2, 2, 2).u8(0xC0);
    w.rect(1, 1, 1, 1, kDesktopSize);
    Framebuffer whole(1, 1);
    auto expected = update(whole, w.bytes);
    ASSERT_TRUE(expected.event.ok()) << expected.event.error();

    Framebuffer pieces(1, 1);
    DecodeScratch scratch;
    // Reading in pieces of 1, 2, 3 and 1 bytes must give the same cursor and layout as reading
    // whole.
    auto in_pieces = update(pieces, w.bytes, scratch, client_pixel_format(), {1, 2, 3, 1});
    ASSERT_TRUE(in_pieces.event.ok()) << in_pieces.event.error();
    EXPECT_EQ(in_pieces.event->cursor, expected.event->cursor);
    EXPECT_EQ(in_pieces.event->desktop, expected.event->desktop);
    EXPECT_EQ(pieces.width(), 1);

    // Every prefix shorter than the message, the empty one included, must fail with the
    // end-of-stream sentence, never another error or a partial success.
    for (std::size_t cut = 0; cut < w.bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        Framebuffer fb(1, 1);
        auto d = update(fb, {w.bytes.begin(), w.bytes.begin() + static_cast<std::ptrdiff_t>(cut)});
        ASSERT_FALSE(d.event.ok());
        EXPECT_EQ(d.event.error(), kEndOfStreamSentence);
    }
}

}  // namespace
}  // namespace remote
