/*
 * Checks FramebufferSlot, which passes frames from a decoding worker to the UI. publish() shares
 * the worker's Framebuffer, and take() hands a frame out at most once, together with the area
 * changed since the UI's previous take. reclaim_untaken() gives an untaken frame back so the
 * worker keeps writing into the same pixels. A taken frame shares its pixels with the worker until
 * the worker writes, and the worker then writes into its own copy. ChangedArea's merging rules are
 * checked at the end.
 */
#include "rfb/framebuffer_slot.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace remote {
namespace {

TEST(FramebufferSlot, HandsEachPublishedFrameOverOnceAndKeepsTheSize) {
    FramebufferSlot slot;
    EXPECT_FALSE(slot.take());
    EXPECT_FALSE(slot.size());
    Framebuffer worker(4, 2);
    worker.advance_generation();
    slot.publish(worker);
    auto taken = slot.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->picture.generation(), 1u);
    EXPECT_FALSE(slot.take()) << "a frame is handed over once";
    EXPECT_EQ(slot.size(), (FramebufferSize{4, 2}));
}

TEST(FramebufferSlot, AnUntakenFrameGoesBackToTheWorkerWhichThenWritesInPlace) {
    FramebufferSlot slot;
    Framebuffer worker(4, 2);
    slot.publish(worker);
    // The buffer address before the worker writes again tells an in-place write from a copy.
    const auto* before = worker.pixels().get();
    slot.reclaim_untaken();
    worker.set_pixel(0, 0, 0xff0000ffu);
    EXPECT_EQ(worker.pixels().get(), before) << "the reclaimed pixels were copied";
    EXPECT_FALSE(slot.take()) << "the UI got a frame the worker is writing";
    EXPECT_EQ(slot.size(), (FramebufferSize{4, 2}));
}

TEST(FramebufferSlot, ATakenFrameStaysWithTheUiWhileTheWorkerWritesACopy) {
    FramebufferSlot slot;
    Framebuffer worker(4, 2);
    slot.publish(worker);
    const auto shown = slot.take();
    ASSERT_TRUE(shown);
    slot.reclaim_untaken();
    worker.set_pixel(0, 0, 0xff0000ffu);
    // Both held one buffer after publish, so the worker's set_pixel must have copied it rather
    // than write into the UI's frame.
    EXPECT_NE(worker.pixels().get(), shown->picture.pixels().get());
    EXPECT_EQ(shown->picture.pixel_at(0, 0), 0xff000000u) << "the UI's frame changed under it";
    EXPECT_EQ(worker.pixel_at(0, 0), 0xff0000ffu);
}

// Builds a ChangedArea by add()ing each area in turn, so the same merging applies as when frames
// are published.
ChangedArea areas(std::initializer_list<PixelArea> list) {
    ChangedArea changed;
    for (const PixelArea& a : list) changed.add(a);
    return changed;
}

std::vector<PixelArea> listed(const ChangedArea& changed) {
    return {changed.areas().begin(), changed.areas().end()};
}

TEST(FramebufferSlot, EachTakenFrameSaysWhereItDiffersFromTheOneTakenBefore) {
    FramebufferSlot slot;
    Framebuffer worker(64, 32);
    slot.publish(worker, areas({{0, 0, 4, 4}}));
    EXPECT_TRUE(slot.take()->changed.whole()) << "the UI had no picture before the first";

    slot.publish(worker, areas({{1, 1, 2, 2}}));
    // Reclaiming keeps the published area. The next take lists {1,1,2,2} as well as the later
    // areas, and the empty publish adds nothing.
    slot.reclaim_untaken();
    slot.publish(worker, areas({{8, 0, 9, 32}}));
    slot.publish(worker, areas({}));
    const auto after_untaken = slot.take();
    ASSERT_TRUE(after_untaken);
    EXPECT_FALSE(after_untaken->changed.whole());
    EXPECT_EQ(listed(after_untaken->changed), (std::vector<PixelArea>{{1, 1, 2, 2}, {8, 0, 9, 32}}))
        << "frames the UI never took still count";

    slot.publish(worker, areas({{3, 3, 4, 4}}));
    EXPECT_EQ(listed(slot.take()->changed), (std::vector<PixelArea>{{3, 3, 4, 4}})) << "a take starts afresh";

    // After a resize the next take is whole whatever areas were published, because the UI's
    // picture has the old size.
    worker.resize(32, 32);
    slot.publish(worker, areas({{0, 0, 1, 1}}));
    slot.publish(worker, areas({{2, 2, 3, 3}}));
    EXPECT_TRUE(slot.take()->changed.whole()) << "the UI's picture has the old size";
}

TEST(ChangedArea, TooManyAreasBecomeTheOneThatBoundsThemAndWholeAbsorbsEverything) {
    ChangedArea changed;
    // Adds kMaxAreas + 1 disjoint areas, one more than the list holds.
    for (std::uint32_t i = 0; i <= ChangedArea::kMaxAreas; ++i) changed.add({i, 2 * i, i + 1, 2 * i + 1});
    changed.add({0, 0, 0, 5});  // empty
    // The corners are left, top, right, bottom, with exclusive right and bottom, since {0,0,0,5}
    // counts as empty. The bound runs from 0,0 to the ends of the last area, i = kMaxAreas: right
    // kMaxAreas + 1, bottom 2 * kMaxAreas + 1.
    const PixelArea bound{0, 0, ChangedArea::kMaxAreas + 1, 2 * ChangedArea::kMaxAreas + 1};
    EXPECT_EQ(listed(changed), (std::vector<PixelArea>{bound}));
    ChangedArea more = areas({{1, 1, 2, 2}});
    // After everywhere(), later areas are absorbed and the area list is emptied.
    more.add(ChangedArea::everywhere());
    more.add({5, 5, 6, 6});
    EXPECT_TRUE(more.whole());
    EXPECT_TRUE(more.areas().empty());
}

}  // namespace
}  // namespace remote
