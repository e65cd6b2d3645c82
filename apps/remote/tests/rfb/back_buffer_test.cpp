#include "rfb/back_buffer.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "rfb/framebuffer_update.h"
#include "rfb/protocol_numbers.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using rfbtest::Wire;
namespace enc = rfb::encoding;

Wire& raw_patch(Wire& w, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                std::uint8_t seed) {
    w.rect(x, y, width, height, enc::kRaw);
    for (int i = 0; i < width * height; ++i)
        w.pixel(static_cast<std::uint8_t>(seed + i), static_cast<std::uint8_t>(seed * 3 + i / 5), seed);
    return w;
}

// Updates of every kind that matters to what must be brought over: small patches, a scroll
// that reads the picture, full-screen rectangles that do and do not paint every pixel, and
// size changes (one to the transposed size, which has as many bytes).
std::vector<std::vector<std::uint8_t>> updates() {
    std::vector<std::vector<std::uint8_t>> out;
    Wire first;
    raw_patch(first.update(1), 0, 0, 12, 8, 1);
    out.push_back(first.bytes);
    for (std::uint8_t k = 0; k < 3; ++k) {
        Wire w;
        raw_patch(w.update(1), static_cast<std::uint16_t>(k * 3), static_cast<std::uint16_t>(k * 2), 4, 3,
                  static_cast<std::uint8_t>(40 + k));
        out.push_back(w.bytes);
    }
    Wire scroll;
    scroll.update(2).rect(0, 0, 12, 6, enc::kCopyRect).u16(0).u16(2);
    raw_patch(scroll, 0, 6, 12, 2, 90);
    out.push_back(scroll.bytes);
    Wire whole_copy;  // covers everything, yet reads the picture first
    whole_copy.update(1).rect(0, 0, 12, 8, enc::kCopyRect).u16(1).u16(1);
    out.push_back(whole_copy.bytes);
    Wire whole_raw;
    raw_patch(whole_raw.update(2), 0, 0, 12, 8, 120);
    raw_patch(whole_raw, 5, 5, 2, 2, 200);
    out.push_back(whole_raw.bytes);
    Wire rre;
    rre.update(1).rect(0, 0, 12, 8, enc::kRre).u32(1).pixel(1, 2, 3).pixel(9, 9, 9).u16(2).u16(2).u16(3).u16(3);
    out.push_back(rre.bytes);
    Wire patch_after;
    raw_patch(patch_after.update(1), 7, 1, 3, 3, 30);
    out.push_back(patch_after.bytes);
    Wire transposed;
    transposed.update(2).rect(0, 0, 8, 12, enc::kDesktopSize);
    raw_patch(transposed, 1, 9, 3, 2, 60);
    out.push_back(transposed.bytes);
    for (std::uint8_t k = 0; k < 2; ++k) {
        Wire w;
        raw_patch(w.update(1), k, static_cast<std::uint16_t>(k * 4), 5, 4, static_cast<std::uint8_t>(70 + k));
        out.push_back(w.bytes);
    }
    Wire back;
    back.update(1).rect(0, 0, 12, 8, enc::kDesktopSize);
    out.push_back(back.bytes);
    Wire last;
    raw_patch(last.update(1), 2, 2, 6, 4, 150);
    out.push_back(last.bytes);
    return out;
}

void apply(Framebuffer& fb, const std::vector<std::uint8_t>& body, DecodeScratch& scratch) {
    MemoryReader in(body);
    auto n = read_framebuffer_update(in, fb, client_pixel_format(), scratch);
    ASSERT_TRUE(n.ok()) << n.error();
}

// What the UI holds: a picture and the pixels it had when taken.
struct Shown {
    Framebuffer picture;
    std::vector<std::uint8_t> when_taken;
};

TEST(BackBuffer, WhateverTheUiTakesUpdatesGiveThePicturesOfOneBufferAndTakenOnesNeverChange) {
    // Bit k of a pattern: the UI takes the picture after update k. It holds its newest picture,
    // or its newest two (as when the window still shows the one before).
    struct Case {
        std::uint32_t pattern;
        std::size_t held;
    };
    for (const Case c : {Case{0x0, 1}, Case{0xFFFF, 1}, Case{0x5555, 1}, Case{0xAAAA, 1}, Case{0x3333, 1},
                         Case{0x6DB6, 1}, Case{0x0F0F, 1}, Case{0xFFFF, 2}, Case{0x6DB6, 2}}) {
        SCOPED_TRACE(testing::Message() << "take pattern " << std::hex << c.pattern << " holding " << c.held);
        Framebuffer reference(12, 8);
        Framebuffer worker(12, 8);
        DecodeScratch reference_scratch, scratch;
        std::vector<Shown> shown;
        const auto all = updates();
        for (std::size_t k = 0; k < all.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "update " << k);
            apply(reference, all[k], reference_scratch);
            apply(worker, all[k], scratch);
            ASSERT_EQ(worker.width(), reference.width());
            ASSERT_EQ(*worker.pixels(), *reference.pixels());
            for (const Shown& s : shown) ASSERT_EQ(*s.picture.pixels(), s.when_taken) << "a taken picture changed";
            if (c.pattern >> k & 1) {
                if (shown.size() == c.held) shown.erase(shown.begin());
                shown.push_back({worker, *worker.pixels()});
            }
        }
    }
}

TEST(BackBuffer, WhileTheUiTakesEveryPictureTwoBuffersTakeTurns) {
    Framebuffer fb(12, 8);
    DecodeScratch scratch;
    const auto all = updates();
    std::vector<const std::vector<std::uint8_t>*> used;
    std::optional<Framebuffer> shown = fb;
    for (std::size_t k = 0; k < 5; ++k) {
        apply(fb, all[k], scratch);
        used.push_back(fb.pixels().get());
        shown = fb;  // the picture before goes, as the UI's frame loop lets it go
    }
    EXPECT_NE(used[1], used[2]);
    for (std::size_t k = 2; k < used.size(); ++k) EXPECT_EQ(used[k], used[k - 2]) << "update " << k;
}

}  // namespace
}  // namespace remote
