/*
 * Checks the pure layout functions behind a live session view. image_rect places the remote image
 * inside the surface, either fitted or shown one-to-one with a pan. max_pan, pan_bars and
 * pan_for_thumb together map between a pan offset and scroll-bar thumbs. status_card_rect,
 * status_card_buttons, live_layout and the origin helpers position the card, the header buttons
 * and the text. Each case checks exact coordinates worked out from fixed margins and sizes.
 */
#include "app/session_view/session_geometry.h"

#include <gtest/gtest.h>

namespace remote {
namespace {

// Fit of 1920 × 1080 into 960 × 600 scales by 0.5 to 960 × 540, leaving (600 − 540) / 2 = 30 above
// and below.
TEST(SessionGeometry, ImageIsFittedOrShownOneToOneCentredInTheSurface) {
    const struct {
        host::Rect surface;
        int width;
        int height;
        bool fit;
        host::Rect drawn;
    } cases[] = {
        // Wider than the surface: fit keeps the aspect, 1:1 keeps every pixel and the surface
        // shows its top-left part.
        {{0, 0, 960, 600}, 1920, 1080, true, {0, 30, 960, 570}},
        {{0, 0, 960, 600}, 1920, 1080, false, {0, 0, 1920, 1080}},
        // Wider only: centred along the side where it fits.
        {{0, 0, 960, 1200}, 1920, 1080, false, {0, 60, 1920, 1140}},
        // Smaller than the surface: fit scales up, 1:1 stays at its size, centred.
        {{0, 0, 1600, 1200}, 800, 600, true, {0, 0, 1600, 1200}},
        {{0, 0, 1600, 1200}, 800, 600, false, {400, 300, 1200, 900}},
        // Offset surface, and an image without pixels counted as 1 × 1.
        {{100, 48, 500, 248}, 100, 100, true, {200, 48, 400, 248}},
        {{0, 0, 10, 10}, 0, 0, false, {4.5, 4.5, 5.5, 5.5}},
        // A collapsed surface gives an empty rectangle, never a negative one.
        {{50, 50, 40, 40}, 640, 480, true, {50, 50, 50, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_rect(c.surface, c.width, c.height, c.fit), c.drawn)
            << c.width << "x" << c.height << " fit " << c.fit;
    }
}

TEST(SessionGeometry, AnUnscaledImageLargerThanTheSurfacePansWithinItselfAndShowsBars) {
    const host::Rect surface{100, 50, 1060, 650};  // 960 x 600
    // The surface is smaller than the image on both axes, so the pan shifts the image by (500,
    // 100) from the surface origin: x0 = 100 − 500 = −400 and y0 = 50 − 100 = −50.
    EXPECT_EQ(image_rect(surface, 1920, 1080, false, {500, 100}), (host::Rect{-400, -50, 1520, 1030}));
    // The pan is clamped to max_pan (960, 480) and to zero below, so x0 = 100 − 960 = −860 and y0
    // stays at 50.
    EXPECT_EQ(image_rect(surface, 1920, 1080, false, {5000, -7}), (host::Rect{-860, 50, 1060, 1130}))
        << "the pan stays within the image";
    // max_pan is the image size minus the surface size, so 1920 − 960 = 960 and 1080 − 600 = 480.
    // An axis that fits gives 0.
    EXPECT_EQ(max_pan(surface, 1920, 1080), (host::Point{960, 480}));
    EXPECT_EQ(max_pan(surface, 800, 1080), (host::Point{0, 480}));

    const std::vector<PanBar> bars = pan_bars(surface, 1920, 1080, {960, 0});
    ASSERT_EQ(bars.size(), 2u);
    // Horizontal: half the image shows, so the thumb is half the track, at its far end.
    EXPECT_TRUE(bars[0].horizontal);
    EXPECT_EQ(bars[0].track, (host::Rect{100, 640, 1050, 650}));
    // The track is 950 wide, leaving a 10-pixel corner for the vertical bar. The thumb is 950 ×
    // 960 / 1920 = 475, and full pan puts it at 1050 − 475 = 575.
    EXPECT_EQ(bars[0].thumb, (host::Rect{575, 640, 1050, 650}));
    EXPECT_FALSE(bars[1].horizontal);
    EXPECT_EQ(bars[1].thumb.y0, 50) << "no vertical pan: the thumb at the top";
    EXPECT_DOUBLE_EQ(pan_for_thumb(bars[0], 0, surface, 1920, 1080), 0);
    // The thumb can travel 950 − 475 = 475 pixels, so an offset of 237.5 is half the travel and
    // gives half the maximum pan, 480. Offsets beyond the travel clamp to 960.
    EXPECT_DOUBLE_EQ(pan_for_thumb(bars[0], 475.0 / 2, surface, 1920, 1080), 480);
    EXPECT_DOUBLE_EQ(pan_for_thumb(bars[0], 5000, surface, 1920, 1080), 960);
    EXPECT_TRUE(pan_bars(surface, 900, 500, {}).empty()) << "an image that fits has no bars";
}

TEST(SessionGeometry, CardIsCentredWithWidthCappedAndHeightByLines) {
    // The width is capped at 460 and centred, so x runs from 270 to 730. Two lines give a height
    // of 380, centred with (700 − 380) / 2 = 160.
    EXPECT_EQ(status_card_rect({0, 0, 1000, 700}, 2), (host::Rect{270, 160, 730, 540}));
    // A narrow surface keeps a 20-pixel margin each side. One line gives 358, so each line adds 22
    // to the height.
    EXPECT_EQ(status_card_rect({0, 0, 300, 700}, 1), (host::Rect{20, 171, 280, 529}));
    const auto buttons = status_card_buttons({270, 160, 730, 540}, {SessionButton::Retry, SessionButton::BackToList});
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].rect.width(), 104);
    EXPECT_EQ(buttons[0].rect.height(), 38);
    EXPECT_EQ(buttons[0].rect.y1, buttons[1].rect.y1);
    EXPECT_GT(buttons[1].rect.x0, buttons[0].rect.x1);
    EXPECT_LE(buttons[1].rect.y1, 540);
}

TEST(SessionGeometry, HeaderButtonsByKindAndFullscreen) {
    const host::Rect content{0, 40, 1280, 800};
    const LiveLayout ssh = live_layout(content, ConnectionKind::Ssh, false);
    EXPECT_EQ(ssh.header, (host::Rect{0, 40, 1280, 88}));
    EXPECT_EQ(ssh.surface, (host::Rect{0, 88, 1280, 800}));
    ASSERT_EQ(ssh.buttons.size(), 1u);
    // The header is 48 tall. Buttons are 110 × 32, inset 12 from the right and 8 from the top.
    EXPECT_EQ(ssh.buttons[0], (ButtonRegion{SessionButton::Disconnect, {1158, 48, 1268, 80}}));

    const LiveLayout vnc = live_layout(content, ConnectionKind::Vnc, false);
    ASSERT_EQ(vnc.buttons.size(), 4u);
    // Buttons run from right to left at a 118-pixel step: 110 wide plus an 8-pixel gap.
    EXPECT_EQ(vnc.buttons[1], (ButtonRegion{SessionButton::Fullscreen, {1036, 48, 1146, 80}}));
    EXPECT_EQ(vnc.buttons[2], (ButtonRegion{SessionButton::Scale, {918, 48, 1028, 80}}));
    EXPECT_EQ(vnc.buttons[3], (ButtonRegion{SessionButton::Menu, {800, 48, 910, 80}}));
    EXPECT_EQ(live_layout(content, ConnectionKind::Orvi, false).buttons.size(), 3u) << "a device has no menu";

    const LiveLayout full = live_layout(content, ConnectionKind::Vnc, true);
    EXPECT_FALSE(full.header);
    EXPECT_EQ(full.surface, content);
    EXPECT_TRUE(full.buttons.empty());
    // The hint sits 170 in from the content's right edge and 12 below its top. The waiting text
    // sits 24 in from the surface's top-left corner.
    EXPECT_EQ(fullscreen_hint_origin(content), (host::Point{1110, 52}));
    EXPECT_EQ(waiting_text_origin(ssh.surface), (host::Point{24, 112}));
}

TEST(SessionGeometry, NarrowHeadersShrinkTheirButtonsInsteadOfReachingOut) {
    // Content starting where the narrow navigation strip ends, at window widths down to 420.
    for (const double window : {1280.0, 700.0, 520.0, 420.0}) {
        const host::Rect content{64, 0, window, 600};
        for (ConnectionKind kind : {ConnectionKind::Ssh, ConnectionKind::Vnc, ConnectionKind::Orvi}) {
            const LiveLayout layout = live_layout(content, kind, false);
            for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
                const host::Rect& b = layout.buttons[i].rect;
                EXPECT_GE(b.x0, content.x0) << window << " button " << i;
                EXPECT_LE(b.x1, content.x1) << window << " button " << i;
                // Shrinking stops at 72 pixels, or at the normal width if that is smaller.
                EXPECT_GE(b.width(), std::min(kHeaderButtonWidth, 72.0)) << window << " button " << i;
                if (i > 0) {
                    EXPECT_LE(b.x1, layout.buttons[i - 1].rect.x0) << window << " buttons overlap";
                }
            }
        }
    }
    // Beside a long name there is still room for the name first.
    const LiveLayout at_700 = live_layout({64, 0, 700, 600}, ConnectionKind::Vnc, false);
    // The last, leftmost button must leave at least 160 pixels after the content's left edge for
    // the connection name.
    EXPECT_GE(at_700.buttons[3].rect.x0, 64 + 160);
}

}  // namespace
}  // namespace remote
