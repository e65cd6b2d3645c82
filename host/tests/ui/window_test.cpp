// A real window on a private Xvfb display, driven by xdotool through XTEST: the events the
// client receives, the pixels on the display, and the absence of frames while idle.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "host/tests/ui/qt_app.h"
#include "host/tests/ui/test_client.h"
#include "host/tests/ui/x11_display.h"
#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/host_window.h"

namespace host {
namespace {

using testing::TestClient;
using testing::XvfbDisplay;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

class RealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new XvfbDisplay(640, 480);
        if (!display_->ok()) return;
        ::setenv("DISPLAY", display_->name().c_str(), 1);
        testing::qt_app("xcb");
    }
    static void TearDownTestSuite() {
        // The application holds a connection to the display: it goes first.
        testing::destroy_qt_app();
        delete display_;
        display_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(display_->ok()) << display_->error();
        ASSERT_FALSE(testing::find_program("xdotool").empty()) << "xdotool is not installed (Debian package xdotool)";
        window_ = std::make_unique<HostWindow>(client_);
        window_->setTitle("Remote");
        window_->setGeometry(0, 0, kWidth, kHeight);
        window_->show();
        window_->requestActivate();
        ASSERT_TRUE(pump([&] { return window_->isExposed() && window_->frames_drawn() > 0; }))
            << "the window never painted";
        settle();
    }

    // Processes events until `done` holds, for at most `seconds`.
    static bool pump(const std::function<bool()>& done, double seconds = 5) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > seconds * 1000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    static void settle(double seconds = 0.3) {
        pump([] { return false; }, seconds);
    }
    static void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ASSERT_EQ(testing::run_command(args).exit_code, 0) << args[1];
    }

    std::vector<KeyEvent> keys(bool pressed) const {
        std::vector<KeyEvent> out;
        for (const auto& e : client_.events)
            if (const auto* k = std::get_if<KeyEvent>(&e); k && k->pressed == pressed) out.push_back(*k);
        return out;
    }
    std::vector<PointerButtonEvent> buttons() const {
        std::vector<PointerButtonEvent> out;
        for (const auto& e : client_.events)
            if (const auto* b = std::get_if<PointerButtonEvent>(&e)) out.push_back(*b);
        return out;
    }

    TestClient client_;
    std::unique_ptr<HostWindow> window_;
    static XvfbDisplay* display_;
};

XvfbDisplay* RealWindow::display_ = nullptr;

TEST_F(RealWindow, ClicksKeysAndTypingArriveAsW3CEvents) {
    xdotool({"mousemove", "40", "30", "click", "1"});
    ASSERT_TRUE(pump([&] { return buttons().size() >= 2; }));
    EXPECT_EQ(buttons()[0].position, (Point{40, 30}));
    EXPECT_EQ(buttons()[0].button, MouseButton::Primary);
    EXPECT_TRUE(buttons()[0].pressed);
    EXPECT_FALSE(buttons()[1].pressed);
    EXPECT_EQ(client_.presses, 1);

    xdotool({"click", "3"});
    ASSERT_TRUE(pump([&] { return buttons().size() >= 4; }));
    EXPECT_EQ(buttons()[2].button, MouseButton::Secondary);

    xdotool({"click", "4"});  // the wheel, one notch away from the user
    ASSERT_TRUE(pump([&] {
        for (const auto& e : client_.events)
            if (std::holds_alternative<WheelEvent>(e)) return true;
        return false;
    }));
    for (const auto& e : client_.events) {
        if (const auto* w = std::get_if<WheelEvent>(&e)) {
            EXPECT_DOUBLE_EQ(w->line_dy, 1.0);
        }
    }

    xdotool({"key", "Return", "shift+b", "ctrl+a", "Left", "super+n", "slash"});
    ASSERT_TRUE(pump([&] { return keys(true).size() >= 9; }));
    const struct {
        KeyKind kind;
        const char* key;
        const char* text;
        const char* code;
        Modifiers mods;
    } want[] = {
        {KeyKind::Named, "Enter", "", "Enter", {}},
        // A modifier key's own press already reports its modifier, as in the browser.
        {KeyKind::Named, "Shift", "", "ShiftLeft", {.shift = true}},
        {KeyKind::Character, "B", "B", "KeyB", {.shift = true}},
        {KeyKind::Named, "Control", "", "ControlLeft", {.ctrl = true}},
        {KeyKind::Character, "a", "", "KeyA", {.ctrl = true}},
        {KeyKind::Named, "ArrowLeft", "", "ArrowLeft", {}},
        {KeyKind::Named, "Meta", "", "MetaLeft", {.meta = true}},
        {KeyKind::Character, "n", "n", "KeyN", {.meta = true}},
        {KeyKind::Character, "/", "/", "Slash", {}},
    };
    const auto pressed = keys(true);
    ASSERT_EQ(pressed.size(), std::size(want));
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        EXPECT_EQ(pressed[i].kind, want[i].kind) << i;
        EXPECT_EQ(pressed[i].key, want[i].key) << i;
        EXPECT_EQ(pressed[i].text, want[i].text) << i;
        EXPECT_EQ(pressed[i].code, want[i].code) << i;
        EXPECT_EQ(pressed[i].modifiers, want[i].mods) << i;
    }
    ASSERT_TRUE(pump([&] { return keys(false).size() >= 9; }));
    EXPECT_EQ(keys(false)[0].key, "Enter");

    // Typing into the text field: focus by clicking it, clear it, type.
    xdotool({"mousemove", "60", "98", "click", "1"});
    ASSERT_TRUE(pump([&] { return client_.field.focused(); }));
    xdotool({"key", "ctrl+a", "BackSpace"});
    xdotool({"type", "--delay", "20", "Hi/x:8"});
    EXPECT_TRUE(pump([&] { return client_.field.text() == "Hi/x:8"; })) << client_.field.text();
}

TEST_F(RealWindow, ScreenshotEqualsTheHeadlessRender) {
    ASSERT_FALSE(testing::find_program("xwd").empty()) << "xwd is not installed (Debian package x11-apps)";
    const auto dump =
        testing::run_command({"xwd", "-silent", "-id", std::to_string(window_->winId()), "-display", display_->name()});
    ASSERT_EQ(dump.exit_code, 0);
    const QImage shown = testing::decode_xwd(dump.output);
    ASSERT_FALSE(shown.isNull());
    const QImage headless = render_to_image(client_, kWidth, kHeight);
    ASSERT_EQ(shown.size(), headless.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            differing += (shown.pixel(x, y) & 0xFFFFFF) != (headless.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
}

TEST_F(RealWindow, AnIdleWindowDoesNotRedraw) {
    const auto idle = window_->frames_drawn();
    settle(1.5);
    EXPECT_EQ(window_->frames_drawn(), idle);

    // One change, one frame.
    xdotool({"mousemove", "200", "150"});
    ASSERT_TRUE(pump([&] { return window_->frames_drawn() > idle; }));
    settle(0.5);
    const auto after_move = window_->frames_drawn();
    EXPECT_LE(after_move - idle, 3u);
    settle(1.0);
    EXPECT_EQ(window_->frames_drawn(), after_move);

    // Continuous frames while the client wants them, and none once it stops.
    client_.animating = true;
    window_->client_changed();
    settle(1.0);
    EXPECT_GE(window_->frames_drawn() - after_move, 10u);
    client_.animating = false;
    settle(0.3);
    const auto stopped = window_->frames_drawn();
    settle(1.0);
    EXPECT_EQ(window_->frames_drawn(), stopped);
}

}  // namespace
}  // namespace host
