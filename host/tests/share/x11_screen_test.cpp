// The X11 screen a shared machine shows, read from and driven on a private Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "host/share/x11_screen.h"
#include "host/tests/ui/x11_display.h"
#include "tools/testsupport/isolated_env.h"

// Last: Xlib's macros (None, Status, Bool) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace host {
namespace {

using namespace std::chrono_literals;

// Only the red, green and blue bytes are compared, so pixels that differ only in alpha count as
// equal.
struct Pixel {
    std::uint8_t r, g, b;
    bool operator==(const Pixel&) const = default;
};

// The picture is row-major RGBA, four bytes per pixel, with no padding between rows. For width 320
// at (300, 200), the offset is (200 * 320 + 300) * 4 = 257200. y is widened to size_t before the
// multiply. Coordinates must lie inside the picture, because nothing is bounds-checked.
Pixel at(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = rgba.data() + (std::size_t{y} * width + x) * 4;
    return Pixel{p[0], p[1], p[2]};
}

// Polls up to 500 times with 20 ms sleeps between tries, so it waits about 10 s in all. It returns
// true as soon as one try succeeds and sleeps only after a failed try.
bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Captures until the picture shows `wanted` at (x, y) or a generous time passed.
bool shows(SharedScreen& screen, std::uint32_t x, std::uint32_t y, Pixel wanted) {
    // Up to 200 captures, 20 ms apart. A failed capture is recorded as a test failure, but the
    // loop keeps trying. width() is read after each capture, so the row stride follows the latest
    // picture.
    for (int i = 0; i < 200; ++i) {
        auto picture = screen.capture();
        EXPECT_TRUE(picture) << picture.error();
        if (picture && at(*picture, screen.width(), x, y) == wanted) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(X11Screen, ShowsWhatTheDisplayShowsAndTakesPointerAndKeys) {
    testing::XvfbDisplay xvfb(320, 240);
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    // DISPLAY has to point at the private server before open_x11_screen runs, because that is
    // where it looks; with no server there, opening fails, as the last test shows.
    testsupport::ScopedEnv display("DISPLAY", xvfb.name().c_str());
    auto screen = open_x11_screen();
    ASSERT_TRUE(screen) << screen.error();
    EXPECT_EQ((*screen)->width(), 320u);
    EXPECT_EQ((*screen)->height(), 240u);

    // Colours the display's root changes to reach the picture as damage.
    for (const auto& [name, pixel] :
         {std::pair{"#ff0000", Pixel{255, 0, 0}}, std::pair{"#20c040", Pixel{0x20, 0xc0, 0x40}}}) {
        // Two different colours are used, so the second check cannot pass on a picture left over
        // from the first. (300, 200) lies inside the 320x240 root.
        ASSERT_EQ(testing::run_command({"xsetroot", "-solid", name}).exit_code, 0) << "xsetroot (x11-xserver-utils)";
        EXPECT_TRUE(shows(**screen, 300, 200, pixel)) << name;
    }

    // A separate client connection reads the server's own pointer and keyboard state, instead of
    // relying on what the screen object reports.
    Display* probe = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(probe, nullptr);
    (*screen)->inject(DeviceInput{DeviceInput::PointerMove{100.4, 50.6}});
    (*screen)->inject(DeviceInput{DeviceInput::Key{true, 30}});  // KeyA
    (*screen)->inject(DeviceInput{DeviceInput::Button{true, kButtonRight}});
    // The display takes the screen's requests and the probe's in an order of its own.
    const KeyCode a = XKeysymToKeycode(probe, XK_a);
    // Returns true when the root pointer is at exactly (want_x, want_y) and every bit of want_mask
    // is held, regardless of any other bits.
    auto pointer_at = [&](int want_x, int want_y, unsigned want_mask) {
        Window root_return, child;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(probe, DefaultRootWindow(probe), &root_return, &child, &x, &y, &wx, &wy, &mask);
        return x == want_x && y == want_y && (mask & want_mask) == want_mask;
    };
    auto key_held = [&] {
        char keys[32] = {};
        XQueryKeymap(probe, keys);
        // XQueryKeymap fills a 256-bit vector, one bit per keycode, so keycode a is bit a % 8 of
        // byte a / 8. For example, keycode 38 is bit 6 of byte 4.
        return (keys[a / 8] & (1 << (a % 8))) != 0;
    };
    // The move to (100.4, 50.6) must arrive rounded to the nearest pixel, (100, 51). Button3Mask
    // is the right button pressed just before.
    EXPECT_TRUE(eventually([&] { return pointer_at(100, 51, Button3Mask); })) << "pointer or right button";
    EXPECT_TRUE(eventually(key_held)) << "KeyA is not held on the display";
    (*screen)->inject(DeviceInput{DeviceInput::Key{false, 30}});
    (*screen)->inject(DeviceInput{DeviceInput::Button{false, kButtonRight}});
    // Polled as well, because the release reaches the server in its own order relative to the
    // probe's query.
    EXPECT_TRUE(eventually([&] { return !key_held(); })) << "KeyA was never released";
    XCloseDisplay(probe);
}

TEST(X11Screen, FollowsTheDisplayChangingSize) {
    // Runs on an Xvnc server, whose framebuffer xrandr then resizes from 320x240 to 400x300.
    testing::XvfbDisplay xvnc(320, 240, testing::XServer::Xvnc);
    ASSERT_TRUE(xvnc.ok()) << xvnc.error();
    testsupport::ScopedEnv display("DISPLAY", xvnc.name().c_str());
    auto screen = open_x11_screen();
    ASSERT_TRUE(screen) << screen.error();
    // A first capture gives the screen a size to compare against, so the resize can be seen as a
    // change.
    ASSERT_TRUE((*screen)->capture());

    ASSERT_EQ(testing::run_command({"xrandr", "--fb", "400x300"}).exit_code, 0) << "xrandr (x11-xserver-utils)";
    EXPECT_TRUE(eventually([&] { return (*screen)->changed(); }));
    auto picture = (*screen)->capture();
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ((*screen)->width(), 400u);
    EXPECT_EQ((*screen)->height(), 300u);
    // 400 * 300 * 4 = 480000 bytes, one RGBA pixel for each point of the new size.
    EXPECT_EQ(picture->size(), 400u * 300u * 4u);
    ASSERT_EQ(testing::run_command({"xsetroot", "-solid", "#0000ff"}).exit_code, 0);
    // (399, 299) lies outside the old 320x240 area, so this passes only if the grown region is
    // actually captured.
    EXPECT_TRUE(shows(**screen, 399, 299, Pixel{0, 0, 255})) << "the new area is read";
}

TEST(X11Screen, ADisplayThatGoesAwayEndsCaptureButNotTheProgram) {
    testing::XvfbDisplay xvfb(320, 240);
    ASSERT_TRUE(xvfb.ok()) << xvfb.error();
    testsupport::ScopedEnv display("DISPLAY", xvfb.name().c_str());
    auto screen = open_x11_screen();
    ASSERT_TRUE(screen) << screen.error();
    ASSERT_TRUE((*screen)->capture());

    xvfb.end();
    // Starts as a successful, empty picture, so the ASSERT_FALSE below fails if the lambda never
    // captured.
    base::Result<std::span<const std::uint8_t>> picture = std::span<const std::uint8_t>();
    EXPECT_TRUE(eventually([&] {
        // Captures only once changed() reports something, and stops polling at the first capture
        // that fails.
        if (!(*screen)->changed()) return false;
        picture = (*screen)->capture();
        return !picture;
    }));
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error(), "The shared X display went away");
    // Input to a display that is gone, and closing it, are harmless.
    (*screen)->inject(DeviceInput{DeviceInput::Key{true, 30}});
}

TEST(X11Screen, WithoutADisplayTheUserIsTold) {
    // Display :250 is expected to have no server, so opening fails with the sentence shown to the
    // user.
    testsupport::ScopedEnv display("DISPLAY", ":250");
    auto screen = open_x11_screen();
    ASSERT_FALSE(screen);
    EXPECT_EQ(screen.error(), "This machine has no X display to share");
}

}  // namespace
}  // namespace host
