#include "rfb/framebuffer_slot.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(taken->generation(), 1u);
    EXPECT_FALSE(slot.take()) << "a frame is handed over once";
    EXPECT_EQ(slot.size(), (FramebufferSize{4, 2}));
}

TEST(FramebufferSlot, AnUntakenFrameGoesBackToTheWorkerWhichThenWritesInPlace) {
    FramebufferSlot slot;
    Framebuffer worker(4, 2);
    slot.publish(worker);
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
    EXPECT_NE(worker.pixels().get(), shown->pixels().get());
    EXPECT_EQ(shown->pixel_at(0, 0), 0u) << "the UI's frame changed under it";
    EXPECT_EQ(worker.pixel_at(0, 0), 0xff0000ffu);
}

}  // namespace
}  // namespace remote
