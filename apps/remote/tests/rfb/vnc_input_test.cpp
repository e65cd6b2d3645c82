#include <gtest/gtest.h>

#include "rfb/vnc_input.h"

namespace remote {
namespace {

TEST(VncInput, KeysMapToKeysymsByNameOrByText) {
    struct Case {
        const char* key;
        const char* text;
        std::optional<std::uint32_t> keysym;
    };
    const Case cases[] = {
        {"Enter", "\r", 0xFF0D},
        {"Tab", "", 0xFF09},
        {"Space", " ", 0x20},
        {"ArrowDown", "", 0xFF54},
        {"ArrowLeft", "", 0xFF51},
        {"ArrowRight", "", 0xFF53},
        {"ArrowUp", "", 0xFF52},
        {"Backspace", "", 0xFF08},
        {"Delete", "", 0xFFFF},
        {"Escape", "", 0xFF1B},
        {"a", "a", 0x61},
        {"A", "A", 0x41},
        {"KeyE", "\xC3\xA9t", 0xE9},
        {"Unidentified", "\xE2\x82\xAC", 0x20AC},
        {"Shift", "", std::nullopt},
        {"F1", "", std::nullopt},
        {"Home", "", std::nullopt},
        {"x", "\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(keysym_for_key(c.key, c.text), c.keysym);
    }
}

TEST(VncInput, ButtonsSetAndClearTheirMaskBits) {
    EXPECT_EQ(rfb_button_bit(MouseButton::Primary), 1);
    EXPECT_EQ(rfb_button_bit(MouseButton::Middle), 2);
    EXPECT_EQ(rfb_button_bit(MouseButton::Secondary), 4);
    std::uint8_t mask = apply_button(0, MouseButton::Primary, true);
    mask = apply_button(mask, MouseButton::Secondary, true);
    EXPECT_EQ(mask, 5);
    EXPECT_EQ(apply_button(mask, MouseButton::Other, true), 5);
    EXPECT_EQ(apply_button(mask, MouseButton::Primary, false), 4);
}

TEST(VncInput, PointerMapsFromTheDrawnRectangleToFramebufferPixels) {
    const DrawnRect half{100, 50, 100 + 320, 50 + 240};  // a 640x480 desktop drawn at half size
    struct Case {
        double x, y;
        std::optional<FramebufferPoint> point;
    };
    const Case cases[] = {
        {260, 170, FramebufferPoint{320, 240}},
        {100, 50, FramebufferPoint{0, 0}},
        {419.99, 289.99, FramebufferPoint{639, 479}},
        {420, 170, std::nullopt},
        {99.9, 170, std::nullopt},
        {260, 290, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(map_pointer_to_framebuffer(c.x, c.y, half, 640, 480), c.point);
    }
    EXPECT_EQ(map_pointer_to_framebuffer(5, 5, DrawnRect{0, 0, 0, 10}, 640, 480), std::nullopt);
    EXPECT_EQ(map_pointer_to_framebuffer(5, 5, DrawnRect{0, 0, 10, 10}, 0, 480), std::nullopt);
}

}  // namespace
}  // namespace remote
