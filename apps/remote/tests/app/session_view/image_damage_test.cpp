/*
 * Checks how add_image_damage turns changed areas of a 100 × 50 source image into damaged
 * rectangles on the surface. The first test traces single areas through offset, scaling, filter
 * reach and clipping. The second checks that a whole change, or more areas than host::DamagedArea
 * keeps, still yields a bounded result. Each call adds to a fresh DamagedArea.
 */
#include "app/session_view/image_damage.h"

#include <gtest/gtest.h>

#include <vector>

namespace remote {
namespace {

// Wraps one area in a ChangedArea, so each case feeds exactly one rectangle to add_image_damage.
ChangedArea one(PixelArea a) {
    ChangedArea changed;
    changed.add(a);
    return changed;
}

// Doubled case: {10,5,20,6} scales to {20,10,40,12}, and one source pixel of reach adds 2 on each
// side. Halved case: {0,0,1,50} maps to {0,0,0.5,25}, the half-pixel reach makes it
// {-0.5,-0.5,1,25.5}, and the drawn rectangle cuts it to {0,0,1,25}.
TEST(ImageDamage, AChangedAreaShowsWhereTheImageIsDrawnWithFilteringReachAndClip) {
    struct Case {
        const char* what;
        PixelArea changed;
        host::Rect drawn;
        std::optional<host::Rect> clip;
        host::Rect expected;
    };
    // A 100 x 50 image.
    const std::vector<Case> cases{
        {"unscaled, moved", {10, 5, 20, 6}, {30, 40, 130, 90}, std::nullopt, {40, 45, 50, 46}},
        {"doubled: one pixel of reach each side", {10, 5, 20, 6}, {0, 0, 200, 100}, std::nullopt, {18, 8, 42, 14}},
        {"halved: reach stops at the image's edge", {0, 0, 1, 50}, {0, 0, 50, 25}, std::nullopt, {0, 0, 1, 25}},
        {"cut by the surface", {90, 0, 100, 10}, {-20, 0, 80, 50}, host::Rect{0, 0, 75, 50}, {70, 0, 75, 10}},
    };
    for (const Case& c : cases) {
        host::DamagedArea damage;
        add_image_damage(damage, one(c.changed), c.drawn, c.clip, 100, 50);
        ASSERT_FALSE(damage.whole()) << c.what;
        EXPECT_EQ(damage.rects(), (std::vector<host::Rect>{c.expected})) << c.what;
    }
}

TEST(ImageDamage, AWholeChangeOrTooManyAreasStaySafe) {
    host::DamagedArea damage;
    add_image_damage(damage, ChangedArea::everywhere(), {0, 0, 100, 50}, std::nullopt, 100, 50);
    EXPECT_TRUE(damage.whole());

    host::DamagedArea many;
    // kMaxRects + 1 areas, each one pixel and placed diagonally so that none touch, push the count
    // one past the limit.
    for (std::uint32_t i = 0; i <= host::DamagedArea::kMaxRects; ++i)
        add_image_damage(many, one({i * 2, i, i * 2 + 1, i + 1}), {0, 0, 100, 50}, std::nullopt, 100, 50);
    ASSERT_FALSE(many.whole());
    const double last = host::DamagedArea::kMaxRects;
    EXPECT_EQ(many.rects(), (std::vector<host::Rect>{{0, 0, 2 * last + 1, last + 1}}))
        << "merged into the rectangle that bounds them all";
}

}  // namespace
}  // namespace remote
