/*
 * Tests of the hover tooltip. feed reports the region and point under the pointer at a time in
 * seconds, or nullopt for none; pending and visible are queried for a given time; the constructor
 * argument is the delay. The first test traces timing across regions. The second checks that draw
 * emits nothing before the delay, and afterwards a box that fits inside the bounds with the label
 * drawn last.
 */
#include "host/ui/widgets/tooltip.h"

#include <gtest/gtest.h>

#include "host/ui/recording_scene.h"

namespace host {
namespace {

// The point defaults to (100, 50).
TooltipTarget target(std::string region, std::string text, Point at = {100, 50}) {
    return {std::move(region), std::move(text), at};
}

TEST(Tooltip, ShowsAfterRestingOnOneRegionForTheDelay) {
    Tooltip tip(0.5);
    tip.feed(target("nav.list", "Connections"), 10.0);
    // At 10.2, inside the 0.5 s delay, the tooltip is waiting but not shown.
    EXPECT_TRUE(tip.pending(10.2));
    EXPECT_FALSE(tip.visible(10.49));
    // The same region at a new point does not restart the timer: it shows at 10.0 + 0.5.
    tip.feed(target("nav.list", "Connections", {104, 52}), 10.3);  // moving within the region
    EXPECT_TRUE(tip.visible(10.5));
    EXPECT_FALSE(tip.pending(10.5));

    // A different region restarts the delay from 11.0: hidden at 11.4, shown at 11.5.
    tip.feed(target("nav.new", "Add connection (Ctrl+N)"), 11.0);  // another region restarts
    EXPECT_FALSE(tip.visible(11.4));
    EXPECT_TRUE(tip.visible(11.5));

    // Leaving every region clears both states for good.
    tip.feed(std::nullopt, 12.0);
    EXPECT_FALSE(tip.visible(20.0));
    EXPECT_FALSE(tip.pending(20.0));
}

TEST(Tooltip, DrawsOnlyWhenVisibleAndStaysInsideTheBounds) {
    const ColorTokens tokens = ColorTokens::dark();
    FixedMetricsTextRenderer text;
    Tooltip tip(0.5);
    // The point (390, 290) is near the bottom-right corner of the 400×300 bounds, so placement
    // must adjust.
    tip.feed(target("star", "Add to favourites", {390, 290}), 0.0);

    RecordingScene early;
    // At 0.4 s the delay has not passed, so nothing is drawn.
    tip.draw(early, text, {0, 0, 400, 300}, tokens, 0.4);
    EXPECT_TRUE(early.calls().empty());

    RecordingScene scene;
    tip.draw(scene, text, {0, 0, 400, 300}, tokens, 0.6);
    const auto* label = scene.find_text("Add to favourites");
    ASSERT_NE(label, nullptr);
    const Rect box = std::get<FillRoundedRect>(scene.all<FillRoundedRect>().at(0)->call).rect;
    EXPECT_LE(box.x1, 400);
    EXPECT_LE(box.y1, 300);
    EXPECT_LT(box.y1, 290);  // flipped above the pointer at the bottom edge
    // The label is the last call, so it lies on top of the box.
    EXPECT_EQ(&scene.calls().back(), label);
}

}  // namespace
}  // namespace host
