/*
 * Tests how window positions and key codes become device input: first through the pure functions
 * map_pointer and device_key_code, then through a DeviceSession whose route has reported a 1920 by
 * 1080 surface. The fixture queues the session's RouteRequests into outgoing, and sent() drains
 * them, requiring each to be a SendDeviceInput on route 5. A button pressed off the image returns
 * false so the view's own controls can use it, but a release whose press went to the device is
 * still sent. Once the route leaves the connected state, pointer calls return false and keys are
 * routed to the application.
 */
#include "app/session/device_input_mapping.h"

#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/session/device_session.h"
#include "host/endpoint/endpoint_key.h"

namespace remote {
namespace {

using Requests = std::vector<host::RouteRequest>;
using Input = host::DeviceInput;

// The four numbers of a Rect are used here as left, top, right and bottom, so this one is 960 wide
// and 540 tall, which is half the surface in each direction.
TEST(DevicePointerMapping, UsesTheAnnouncedSurfaceNotTheDrawnSize) {
    // 1920 x 1080 drawn at 960 x 540, 30 units below the surface's top.
    const host::Rect drawn{100, 30, 1060, 570};
    const SurfaceSize surface{1920, 1080};
    // The offset inside the image is doubled: (580 - 100) * 2 = 960 and (300 - 30) * 2 = 540.
    auto move = map_pointer({100 + 480, 30 + 270}, drawn, surface);
    ASSERT_TRUE(move);
    EXPECT_DOUBLE_EQ(move->x, 960.0);
    EXPECT_DOUBLE_EQ(move->y, 540.0);

    // Fractional, and never beyond the last pixel.
    move = map_pointer({100.25, 30}, drawn, surface);
    ASSERT_TRUE(move);
    EXPECT_DOUBLE_EQ(move->x, 0.5);
    EXPECT_DOUBLE_EQ(move->y, 0.0);
    // Scaling alone would give 1919.9998, but the result comes back as 1919, the index of the last
    // pixel.
    move = map_pointer({1059.9999, 569.9999}, drawn, surface);
    ASSERT_TRUE(move);
    EXPECT_DOUBLE_EQ(move->x, 1919.0);
    EXPECT_DOUBLE_EQ(move->y, 1079.0);

    // The left and top edges are inside, while x below 100 and y equal to the bottom edge are
    // outside; a rectangle of zero width gives no position.
    EXPECT_FALSE(map_pointer({99.9, 300}, drawn, surface));
    EXPECT_FALSE(map_pointer({500, 570}, drawn, surface));
    EXPECT_FALSE(map_pointer({100, 30}, host::Rect{100, 30, 100, 570}, surface));
}

TEST(DeviceKeyMapping, FollowsTheLinuxKeyCodes) {
    // Each accepted code is listed with its constant from linux/input-event-codes.h, so KeyA must
    // give 30, KEY_A.
    const std::vector<std::pair<std::string, std::uint32_t>> expected = {
        {"Digit1", KEY_1},
        {"Digit2", KEY_2},
        {"Digit3", KEY_3},
        {"Digit4", KEY_4},
        {"Digit5", KEY_5},
        {"Digit6", KEY_6},
        {"Digit7", KEY_7},
        {"Digit8", KEY_8},
        {"Digit9", KEY_9},
        {"Digit0", KEY_0},
        {"KeyA", KEY_A},
        {"KeyB", KEY_B},
        {"KeyC", KEY_C},
        {"KeyD", KEY_D},
        {"KeyE", KEY_E},
        {"KeyF", KEY_F},
        {"KeyG", KEY_G},
        {"KeyH", KEY_H},
        {"KeyI", KEY_I},
        {"KeyJ", KEY_J},
        {"KeyK", KEY_K},
        {"KeyL", KEY_L},
        {"KeyM", KEY_M},
        {"KeyN", KEY_N},
        {"KeyO", KEY_O},
        {"KeyP", KEY_P},
        {"KeyQ", KEY_Q},
        {"KeyR", KEY_R},
        {"KeyS", KEY_S},
        {"KeyT", KEY_T},
        {"KeyU", KEY_U},
        {"KeyV", KEY_V},
        {"KeyW", KEY_W},
        {"KeyX", KEY_X},
        {"KeyY", KEY_Y},
        {"KeyZ", KEY_Z},
        {"Escape", KEY_ESC},
        {"Backspace", KEY_BACKSPACE},
        {"Tab", KEY_TAB},
        {"Enter", KEY_ENTER},
        {"ControlLeft", KEY_LEFTCTRL},
        {"ShiftLeft", KEY_LEFTSHIFT},
        {"ShiftRight", KEY_RIGHTSHIFT},
        {"AltLeft", KEY_LEFTALT},
        {"Space", KEY_SPACE},
        {"ControlRight", KEY_RIGHTCTRL},
        {"AltRight", KEY_RIGHTALT},
        {"ArrowUp", KEY_UP},
        {"ArrowLeft", KEY_LEFT},
        {"ArrowRight", KEY_RIGHT},
        {"ArrowDown", KEY_DOWN},
    };
    for (const auto& [code, linux_code] : expected) EXPECT_EQ(device_key_code(code), linux_code) << code;
    // Any code outside the table gives no value, including the lower-case "keya" and the empty
    // string.
    for (const char* unsent : {"F1", "Delete", "Home", "PageUp", "Insert", "CapsLock", "MetaLeft", "Numpad1",
                               "NumpadEnter", "Minus", "Period", "Unidentified", "keya", ""}) {
        EXPECT_FALSE(device_key_code(unsent)) << unsent;
    }
}

// A session whose route is up and whose 1920 x 1080 surface is drawn at 960 x 540.
class ConnectedDevice : public ::testing::Test {
protected:
    // The counter starts at 5, so the session's route is 5. SurfaceReady makes the session
    // connected, and the cleared queue drops the open request so that sent() sees only input.
    void SetUp() override {
        RouteIdCounter ids{5};
        // Fails the setup with the session's own error text if the host text is rejected, and
        // leaves session empty.
        auto started = start_device_session(host::format_endpoint_id(host::endpoint_key_from_seed({})), ids, outgoing);
        ASSERT_TRUE(started.ok()) << started.error();
        session.emplace(std::move(started).value());
        session->handle_route_event({5, host::RouteEvent::SurfaceReady{1920, 1080}});
        outgoing.clear();
    }

    // std::get throws if any queued request is not a SendDeviceInput, so an unexpected kind of
    // request fails the test.
    std::vector<Input> sent() {
        std::vector<Input> inputs;
        for (auto& request : std::exchange(outgoing, {})) {
            const auto& send = std::get<host::SendDeviceInput>(request);
            EXPECT_EQ(send.route_id, 5u);
            inputs.push_back(send.input);
        }
        return inputs;
    }

    // Press and release happen at the same point, and both must reach the device.
    void click(host::MouseButton button, host::Point at) {
        EXPECT_TRUE(session->pointer_button(button, true, at, drawn, outgoing));
        EXPECT_TRUE(session->pointer_button(button, false, at, drawn, outgoing));
    }

    // key is assigned before code is moved from, so both fields carry the same text.
    host::KeyEvent key(std::string code, bool pressed = true) {
        host::KeyEvent event;
        event.kind = host::KeyKind::Named;
        event.key = code;
        event.code = std::move(code);
        event.pressed = pressed;
        return event;
    }

    // The surface is drawn at 960 by 540, starting 30 units down, so the scale is 2 in each
    // direction.
    std::optional<host::Rect> drawn = host::Rect{0, 30, 960, 570};
    Requests outgoing;
    std::optional<DeviceSession> session;
};

TEST_F(ConnectedDevice, PointerMotionOverTheImage) {
    // (480, 300) maps to (960, 540). A point above the image at y 10, or no drawn rectangle at
    // all, sends nothing and returns false.
    EXPECT_TRUE(session->pointer_moved({480, 300}, drawn, outgoing));
    EXPECT_FALSE(session->pointer_moved({480, 10}, drawn, outgoing));
    EXPECT_FALSE(session->pointer_moved({480, 300}, std::nullopt, outgoing));
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::PointerMove{960, 540}}}));
}

TEST_F(ConnectedDevice, ButtonsAndEngage) {
    // The first primary press sends Engage{1} ahead of the button. 0x110, 0x111 and 0x112 are the
    // Linux BTN_LEFT, BTN_RIGHT and BTN_MIDDLE codes.
    click(host::MouseButton::Primary, {480, 300});
    EXPECT_EQ(sent(),
              (std::vector<Input>{{Input::Engage{1}}, {Input::Button{true, 0x110}}, {Input::Button{false, 0x110}}}));
    click(host::MouseButton::Secondary, {480, 300});
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Button{true, 0x111}}, {Input::Button{false, 0x111}}}));
    // (1, 569) lies just inside the bottom-left corner of the image, so the middle button is sent.
    click(host::MouseButton::Middle, {1, 569});
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Button{true, 0x112}}, {Input::Button{false, 0x112}}}));
    // A second left press engages again.
    EXPECT_TRUE(session->pointer_button(host::MouseButton::Primary, true, {10, 40}, drawn, outgoing));
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Engage{1}}, {Input::Button{true, 0x110}}}));
}

TEST_F(ConnectedDevice, ButtonsOffTheImage) {
    // Off the image the view's own controls take the button.
    EXPECT_FALSE(session->pointer_button(host::MouseButton::Primary, true, {480, 10}, drawn, outgoing));
    EXPECT_FALSE(session->pointer_button(host::MouseButton::Primary, false, {480, 10}, drawn, outgoing));
    EXPECT_TRUE(sent().empty());

    // Dragged off the image while held: the device still gets the release.
    EXPECT_TRUE(session->pointer_button(host::MouseButton::Secondary, true, {480, 300}, drawn, outgoing));
    EXPECT_TRUE(session->pointer_button(host::MouseButton::Secondary, false, {480, 10}, drawn, outgoing));
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Button{true, 0x111}}, {Input::Button{false, 0x111}}}));
    // The button was already released, so a second release off the image goes to the view.
    EXPECT_FALSE(session->pointer_button(host::MouseButton::Secondary, false, {480, 10}, drawn, outgoing));
}

TEST_F(ConnectedDevice, EveryPressAndReleaseOfAMappedKey) {
    // Both the press and the release of KeyA go out as key 30.
    EXPECT_EQ(session->key(key("KeyA"), false, outgoing), DeviceKeyRoute::Device);
    EXPECT_EQ(session->key(key("KeyA", false), false, outgoing), DeviceKeyRoute::Device);
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Key{true, 30}}, {Input::Key{false, 30}}}));

    // Unmapped keys go nowhere; shortcuts of the application reach the device as plain keys.
    EXPECT_EQ(session->key(key("F1"), false, outgoing), DeviceKeyRoute::Device);
    EXPECT_TRUE(sent().empty());
    host::KeyEvent control_w = key("KeyW");
    control_w.modifiers.ctrl = true;
    // Ctrl+W reaches the device as left control (29) and then W (17); the ctrl modifier on the
    // event does not redirect it to the application.
    session->key(key("ControlLeft"), false, outgoing);
    session->key(control_w, false, outgoing);
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Key{true, 29}}, {Input::Key{true, 17}}}));
}

TEST_F(ConnectedDevice, EscapeInFullscreenStaysWithTheApplication) {
    // With the second argument true, an Escape press stays with the application and nothing is
    // sent; with it false, Escape is sent as key 1.
    EXPECT_EQ(session->key(key("Escape"), true, outgoing), DeviceKeyRoute::Application);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(session->key(key("Escape"), false, outgoing), DeviceKeyRoute::Device);
    EXPECT_EQ(sent(), (std::vector<Input>{{Input::Key{true, 1}}}));
}

TEST_F(ConnectedDevice, NothingIsSentUnlessConnected) {
    // A Connecting event on the same route takes the session out of the connected state;
    // afterwards pointer calls return false and keys go to the application, with nothing queued.
    session->handle_route_event({5, host::RouteEvent::Connecting{}});
    EXPECT_FALSE(session->pointer_moved({480, 300}, drawn, outgoing));
    EXPECT_FALSE(session->pointer_button(host::MouseButton::Primary, true, {480, 300}, drawn, outgoing));
    EXPECT_EQ(session->key(key("KeyA"), false, outgoing), DeviceKeyRoute::Application);
    EXPECT_TRUE(outgoing.empty());
}

}  // namespace
}  // namespace remote
