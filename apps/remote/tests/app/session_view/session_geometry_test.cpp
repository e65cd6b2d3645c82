#include "app/session_view/session_geometry.h"

#include <gtest/gtest.h>

namespace remote {
namespace {

TEST(SessionGeometry, ImageIsFittedOrShownOneToOneCentredInTheSurface) {
    const struct {
        host::Rect surface;
        int width;
        int height;
        bool fit;
        host::Rect drawn;
    } cases[] = {
        // Wider than the surface: fit keeps the aspect, 1:1 is cut to the surface and stretched.
        {{0, 0, 960, 600}, 1920, 1080, true, {0, 30, 960, 570}},
        {{0, 0, 960, 600}, 1920, 1080, false, {0, 0, 960, 600}},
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

TEST(SessionGeometry, CardIsCentredWithWidthCappedAndHeightByLines) {
    EXPECT_EQ(status_card_rect({0, 0, 1000, 700}, 2), (host::Rect{270, 160, 730, 540}));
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
    EXPECT_EQ(ssh.buttons[0], (ButtonRegion{SessionButton::Disconnect, {1158, 48, 1268, 80}}));

    const LiveLayout vnc = live_layout(content, ConnectionKind::Vnc, false);
    ASSERT_EQ(vnc.buttons.size(), 3u);
    EXPECT_EQ(vnc.buttons[1], (ButtonRegion{SessionButton::Fullscreen, {1036, 48, 1146, 80}}));
    EXPECT_EQ(vnc.buttons[2], (ButtonRegion{SessionButton::Scale, {918, 48, 1028, 80}}));
    EXPECT_EQ(live_layout(content, ConnectionKind::Orvi, false).buttons.size(), 3u);

    const LiveLayout full = live_layout(content, ConnectionKind::Vnc, true);
    EXPECT_FALSE(full.header);
    EXPECT_EQ(full.surface, content);
    EXPECT_TRUE(full.buttons.empty());
    EXPECT_EQ(fullscreen_hint_origin(content), (host::Point{1110, 52}));
    EXPECT_EQ(waiting_text_origin(ssh.surface), (host::Point{24, 112}));
}

}  // namespace
}  // namespace remote
