// A real window on a private Xvfb display, driven by xdotool through XTEST: the events the
// client receives, the pixels on the display, partial repaints, and the absence of frames while
// idle.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "host/tests/ui/qt_app.h"
#include "host/tests/ui/test_client.h"
#include "host/tests/ui/x11_display.h"
#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/host_window.h"

namespace host {
namespace {

using testing::TestClient;
using testing::XvfbDisplay;

// Window size, also used for the headless render that the screenshot is compared with.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// One Xvfb display and Qt application per suite; each test gets a fresh HostWindow showing a
// TestClient.
class RealWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = new XvfbDisplay(640, 480);
        // When the display fails to start, nothing else is set up, and each SetUp then fails with
        // the display's error.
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
        // window_ is declared after client_, so it is destroyed before the client it shows.
        window_ = std::make_unique<HostWindow>(client_);
        window_->setTitle("Remote");
        window_->setGeometry(0, 0, kWidth, kHeight);
        window_->show();
        window_->requestActivate();
        // Waits up to 5 s for the window to be mapped and to draw at least one frame.
        ASSERT_TRUE(pump([&] { return window_->isExposed() && window_->frames_drawn() > 0; }))
            << "the window never painted";
        // Lets any frames and events left over from startup finish before the test measures
        // anything.
        settle();
    }

    // Processes events until `done` holds, for at most `seconds`.
    static bool pump(const std::function<bool()>& done, double seconds = 5) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            // On timeout it returns false, so callers wrap it in ASSERT or EXPECT.
            if (timer.elapsed() > seconds * 1000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }
    static void settle(double seconds = 0.3) {
        // The condition never holds, so this always spends the full time processing events.
        pump([] { return false; }, seconds);
    }
    static void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        // A nonzero exit fails with the subcommand, args[1], in the message.
        ASSERT_EQ(testing::run_command(args).exit_code, 0) << args[1];
    }

    // Key events the client received, filtered to presses or releases.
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

// Dumps the window by its X id with xwd; on failure it returns a null QImage, which callers check.
QImage grab_window(const HostWindow& window, const std::string& display) {
    const auto dump =
        testing::run_command({"xwd", "-silent", "-id", std::to_string(window.winId()), "-display", display});
    if (dump.exit_code != 0) return {};
    return testing::decode_xwd(dump.output);
}

// An image that changes in small rectangles and says only those changed, beside a band whose
// colour changes with every frame drawn: the band shows which frames reached it.
class PictureClient final : public WindowClient {
public:
    // The picture is a 64×64 image.
    static constexpr int kSide = 64;
    static constexpr Rect kPicture{10, 40, 10 + kSide, 40 + kSide};
    static constexpr Rect kBand{100, 40, 140, 80};

    // Pixels start as 0xFF in every byte and are published once, so the first frame already has an
    // image.
    PictureClient() : pixels_(kSide * kSide * 4, 0xFF) { publish(); }

    void layout(const Rect&, double) override {}
    void draw(Scene& scene, TextRenderer&) override {
        // Each frame draws the band in a colour derived from its frame count.
        ++frames;
        scene.fill_rect(kBand, band_colour(frames));
        scene.draw_image(image_, kPicture);
        redraw = false;
        // Clearing the area after drawing means the next damage covers only later paints.
        area.clear();
    }
    bool input(const InputEvent&, double) override { return false; }
    AccessTree accessibility_tree() override { return share_tree({}); }
    bool invoke_control(std::string_view, AccessAction, const std::optional<std::string>&) override { return false; }
    bool wants_frames() override { return false; }
    bool needs_redraw() override { return redraw; }
    DamagedArea redraw_area() override { return area; }

    // Red is frame × 37 mod 256; for example frame 7 gives 259, which becomes 3. Since 37 is odd,
    // 256 consecutive frames give distinct reds.
    static Color band_colour(int frame) { return rgb(static_cast<std::uint8_t>(frame * 37), 0x80, 0x40); }

    // Paints a rectangle of the image in a fresh copy, as a framebuffer hands over pictures,
    // and reports it in window coordinates.
    void paint(int x, int y, int w, int h, std::uint32_t rgb) {
        for (int row = y; row < y + h; ++row)
            for (int col = x; col < x + w; ++col) {
                // Byte offset (row × 64 + col) × 4; the alpha byte p[3] keeps its 0xFF.
                std::uint8_t* p = &pixels_[(row * kSide + col) * 4];
                p[0] = static_cast<std::uint8_t>(rgb >> 16);
                p[1] = static_cast<std::uint8_t>(rgb >> 8);
                p[2] = static_cast<std::uint8_t>(rgb);
            }
        publish();
        // The damage is reported in window coordinates, shifted by the picture's origin (10, 40).
        area.add(Rect::from_size(kPicture.x0 + x, kPicture.y0 + y, w, h));
        redraw = true;
    }
    std::uint32_t pixel(int x, int y) const {
        const std::uint8_t* p = &pixels_[(y * kSide + x) * 4];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }

    int frames = 0;
    bool redraw = true;
    // Starts as everywhere, so the first frame paints the whole window.
    DamagedArea area = DamagedArea::everywhere();

private:
    void publish() {
        auto image = std::make_shared<PixelBuffer>();
        image->width = image->height = kSide;
        image->stride = kSide * 4;
        image->own_bytes(pixels_);
        image_ = image;
    }

    std::vector<std::uint8_t> pixels_;
    SharedPixels image_;
};

TEST_F(RealWindow, PartialRepaintsShowEveryChangeAndLeaveTheRestAlone) {
    ASSERT_FALSE(testing::find_program("xwd").empty()) << "xwd is not installed (Debian package x11-apps)";
    // The fixture's window is hidden while this test uses its own window at the same place.
    window_->hide();
    PictureClient client;
    HostWindow window(client);
    window.setGeometry(0, 0, kWidth, kHeight);
    window.show();
    ASSERT_TRUE(pump([&] { return window.isExposed() && client.frames > 0; })) << "the window never painted";
    settle();
    // The band should keep this frame's colour, since no later damage covers it.
    const int first_frame = client.frames;

    // Rectangles of every size, some overlapping, some taken by one frame together.
    std::mt19937 random(7);
    for (int update = 0; update <= 40; ++update) {
        // Width and height are 1 to 20, and the origin is below kSide − w, so each rectangle fits
        // inside the 64×64 image.
        const int w = 1 + static_cast<int>(random() % 20), h = 1 + static_cast<int>(random() % 20);
        client.paint(static_cast<int>(random() % (PictureClient::kSide - w)),
                     static_cast<int>(random() % (PictureClient::kSide - h)), w, h, random() & 0xFFFFFF);
        // Updates 0, 3, …, 39 skip client_changed, so their paint joins the next update's damage
        // in one frame.
        if (update % 3 == 0) continue;
        const int before = client.frames;
        window.client_changed();
        ASSERT_TRUE(pump([&] { return client.frames > before; })) << "no frame for update " << update;
    }
    settle();

    const QImage shown = grab_window(window, display_->name());
    ASSERT_FALSE(shown.isNull());
    int stale = 0;
    // Each image pixel on screen must equal the client's copy, comparing RGB only.
    for (int y = 0; y < PictureClient::kSide; ++y)
        for (int x = 0; x < PictureClient::kSide; ++x)
            stale += (shown.pixel(static_cast<int>(PictureClient::kPicture.x0) + x,
                                  static_cast<int>(PictureClient::kPicture.y0) + y) &
                      0xFFFFFF) != client.pixel(x, y);
    EXPECT_EQ(stale, 0) << "pixels of the image the window does not show";
    // 41 updates, 14 of them skipped, give at least 27 frames.
    EXPECT_GT(client.frames, first_frame + 20);
    const Color first = PictureClient::band_colour(first_frame);
    // (110, 50) lies inside kBand, which no damage rectangle covers, so it still shows
    // first_frame's colour.
    EXPECT_EQ(shown.pixel(110, 50) & 0xFFFFFF, (std::uint32_t{first.r} << 16) | (first.g << 8) | first.b)
        << "the band outside every changed area was repainted";

    // A frame that may have changed anywhere repaints everything.
    client.redraw = true;
    // Damage everywhere forces a full repaint, so the band then shows the last frame's colour.
    client.area = DamagedArea::everywhere();
    window.client_changed();
    ASSERT_TRUE(pump([&] { return !client.redraw; }));
    settle();
    const Color last = PictureClient::band_colour(client.frames);
    EXPECT_EQ(grab_window(window, display_->name()).pixel(110, 50) & 0xFFFFFF,
              (std::uint32_t{last.r} << 16) | (last.g << 8) | last.b);
}

TEST_F(RealWindow, ClicksKeysAndTypingArriveAsW3CEvents) {
    // (40, 30) lies inside kButton, so the press and release also count one press.
    xdotool({"mousemove", "40", "30", "click", "1"});
    ASSERT_TRUE(pump([&] { return buttons().size() >= 2; }));
    EXPECT_EQ(buttons()[0].position, (Point{40, 30}));
    EXPECT_EQ(buttons()[0].button, MouseButton::Primary);
    EXPECT_TRUE(buttons()[0].pressed);
    EXPECT_FALSE(buttons()[1].pressed);
    EXPECT_EQ(client_.presses, 1);

    // The click lands at the same pointer position, as the second press/release pair.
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
            // One notch yields exactly one line of vertical scroll.
            EXPECT_DOUBLE_EQ(w->line_dy, 1.0);
        }
    }

    xdotool({"key", "Return", "shift+b", "ctrl+a", "Left", "super+n", "slash"});
    // Six xdotool keys give nine presses, because shift, ctrl and super each add their own
    // modifier-key press.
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
    // Releases arrive too, in order, starting with Enter.
    ASSERT_TRUE(pump([&] { return keys(false).size() >= 9; }));
    EXPECT_EQ(keys(false)[0].key, "Enter");

    // Typing into the text field: focus by clicking it, clear it, type.
    xdotool({"mousemove", "60", "98", "click", "1"});
    ASSERT_TRUE(pump([&] { return client_.field.focused(); }));
    // Clears the "example.org" text that the constructor set.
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
    // Renders the same client without a window at the same size; every pixel's RGB must match the
    // screenshot.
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
    // With nothing changing, 1.5 s of event processing must add no frames.
    settle(1.5);
    EXPECT_EQ(window_->frames_drawn(), idle);

    // One change, one frame.
    xdotool({"mousemove", "200", "150"});
    ASSERT_TRUE(pump([&] { return window_->frames_drawn() > idle; }));
    settle(0.5);
    const auto after_move = window_->frames_drawn();
    // A single change may produce a few frames, but no more than 3.
    EXPECT_LE(after_move - idle, 3u);
    settle(1.0);
    EXPECT_EQ(window_->frames_drawn(), after_move);

    // Continuous frames while the client wants them, and none once it stops.
    client_.animating = true;
    // wants_frames now returns true, and client_changed makes the window check it.
    window_->client_changed();
    settle(1.0);
    // At least 10 frames per second while animating.
    EXPECT_GE(window_->frames_drawn() - after_move, 10u);
    client_.animating = false;
    settle(0.3);
    // The count is taken after 0.3 s, once frames already scheduled have finished.
    const auto stopped = window_->frames_drawn();
    settle(1.0);
    EXPECT_EQ(window_->frames_drawn(), stopped);
}

}  // namespace
}  // namespace host
