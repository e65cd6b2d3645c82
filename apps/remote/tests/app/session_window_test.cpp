// Sessions in a real window on a private Xvfb display, driven by xdotool the way a person
// would, against peers the tests start on loopback: Xvnc, sshd and the demo device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <spawn.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "doc/sample_data.h"
#include "e2e_support.h"
#include "host/routes/demo_surface.h"
#include "host/tests/ui/x11_display.h"
#include "ssh/host_key_fingerprint.h"
#include "ssh/known_hosts_store.h"
#include "tools/ssh_test_server/ssh_test_server.h"
#include "tools/ssh_test_server/sshd_process.h"
#include "tools/testsupport/isolated_env.h"
#include "tools/testsupport/processes.h"

namespace remote {
namespace {

using namespace testing;
using host::testing::run_command;

// The window's size; the fullscreen check later looks for this "1000x650" in xdotool's geometry
// output.
constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 650;
// The Xvfb screen, which the surface must match exactly in fullscreen.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 700;

rapidjson::Document state_of(RemoteProcess& remote) {
    // Callers index the reply's "state" object; the send helper returns the parsed reply.
    return remote.send(R"({"cmd":"state"})");
}

std::optional<host::Rect> drawn_image(RemoteProcess& remote) {
    auto state = state_of(remote);
    const auto& drawn = state["state"]["drawn_image"];
    // There is no image, for example before the first frame, when drawn_image is not an object.
    if (!drawn.IsObject()) return std::nullopt;
    return host::Rect::from_size(drawn["x"].GetDouble(), drawn["y"].GetDouble(), drawn["width"].GetDouble(),
                                 drawn["height"].GetDouble());
}

std::vector<std::string> terminal_rows(RemoteProcess& remote) {
    auto reply = remote.send(R"({"cmd":"terminal"})");
    std::vector<std::string> rows;
    // Assumes the reply holds terminal.rows as an array of strings, one per row of the visible
    // grid.
    for (const auto& row : reply["terminal"]["rows"].GetArray()) rows.emplace_back(row.GetString());
    return rows;
}

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    // Ends every row, the last one too, with a newline; used to print the grid in failure
    // messages.
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

// The image a screenshot of `source` ("window" or "image") wrote; null when it failed.
QImage screenshot(RemoteProcess& remote, const std::string& path, const std::string& source = "window") {
    // The program writes the PNG itself. Source "image" is the session's own picture at its own
    // size, and "window" is what the window shows.
    auto written = remote.send(R"({"cmd":"screenshot","path":")" + path + R"(","source":")" + source + "\"}");
    if (!written["ok"].GetBool()) return {};
    // The QImage is also null when the file at the path cannot be read.
    return QImage(QString::fromStdString(path));
}

QRgb pixel_at(const QImage& image, host::Point p) {
    // Truncates the coordinates to whole pixels; the point must lie inside the image.
    return image.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
}

// True when the images have one size and differ at most inside one 32-pixel square: where a
// VNC server draws its cursor into the picture it sends, while a dump of the display has none.
bool same_but_cursor(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size()) return false;
    // The difference box starts out inverted, so x1 stays −1 when no pixel differs.
    int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF)) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    // For example, differences spanning x 10 to 41 give 31 < 32 and pass, while a difference of 32
    // or more in either direction fails.
    return x1 < 0 || (x1 - x0 < 32 && y1 - y0 < 32);
}

// Each test: a private X display, the program's window on it, and the user's pointer and keys.
class SessionWindowTest : public ::testing::Test {
protected:
    // Each test gets its own temporary directory for the document, logs and screenshots.
    SessionWindowTest() : dir_(testsupport::make_temp_dir("session-window")) {}

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool"})
            ASSERT_FALSE(host::testing::find_program(tool).empty())
                << tool << " is missing: install the Debian package "
                << (std::string(tool) == "Xvfb" ? "xvfb" : "xdotool");
        // The virtual screen is 1024x700, larger than the window, so fullscreen is seen to change
        // the size.
        display_ = std::make_unique<host::testing::XvfbDisplay>(kScreenWidth, kScreenHeight);
        ASSERT_TRUE(display_->ok()) << display_->error();
        // Kept as a member so that DISPLAY names the private display for the whole test, for the
        // program and for xdotool alike.
        display_env_ = std::make_unique<testsupport::ScopedEnv>("DISPLAY", display_->name().c_str());
    }

    // The program in a window; the pointer parked over it, since without a window manager the
    // keyboard follows the pointer.
    void open_window(std::vector<std::string> extra = {}) {
        const std::string sub = dir_ + "/window";
        ::mkdir(sub.c_str(), 0700);
        // The document lives in the test's directory, so every test starts with no saved
        // connections.
        std::vector<std::string> args{"--document", dir_ + "/doc.sqlite3", "--size",
                                      std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight)};
        args.insert(args.end(), extra.begin(), extra.end());
        // launcher_ is empty unless a test set it before this call.
        remote_ = std::make_unique<RemoteProcess>(sub, args, false, launcher_);
        // With --sync, xdotool blocks until a visible window named Remote exists; only the first
        // id it prints is kept.
        const std::string found =
            run_command({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Remote"}).output;
        ASSERT_FALSE(found.empty()) << "no window named Remote";
        window_ = found.substr(0, found.find('\n'));
        point_at({kWindowWidth / 2.0, kWindowHeight - 20.0});
    }

    void point_at(host::Point p) {
        run_command({"xdotool", "mousemove", "--window", window_, std::to_string(static_cast<int>(p.x)),
                     std::to_string(static_cast<int>(p.y))});
    }

    // Clicks the middle of the node once it is drawn; false when it never is.
    bool click(const std::string& node) {
        std::optional<host::Rect> bounds;
        // Polls until the node has bounds. A fatal assertion in a caller would only leave that
        // helper, so false is returned for the caller to assert on.
        if (!eventually([&] { return (bounds = node_bounds(*remote_, node)).has_value(); })) return false;
        point_at(bounds->center());
        run_command({"xdotool", "click", "1"});
        return true;
    }

    // Clicks the row's Connect button, then the dialog's confirm button.
    void connect_by_pointer(const ConnectionId& id) {
        // A failed ASSERT in this void helper returns from the helper only; the test goes on, with
        // the failure recorded.
        ASSERT_TRUE(click(connection(id) + ":connect")) << "the row offers no drawn Connect button";
        ASSERT_TRUE(click("remote.confirmation.confirm")) << "Connect asked for no confirmation";
    }

    void key(const std::string& name) { run_command({"xdotool", "key", name}); }
    // The 30 ms delay between characters gives the program time to take each one.
    void type(const std::string& text) { run_command({"xdotool", "type", "--delay", "30", text}); }

    bool shows_view(const std::string& view) {
        return eventually([&] { return text_of(state_of(*remote_)["state"], "view") == view; });
    }
    bool reaches_status(const std::string& kind) {
        return eventually([&] { return status_kind(*remote_) == kind; });
    }

    std::string dir_;
    std::unique_ptr<host::testing::XvfbDisplay> display_;
    std::unique_ptr<testsupport::ScopedEnv> display_env_;
    // Set by a test before open_window, as the password test does to keep the program's output in
    // files.
    std::vector<std::string> launcher_;  // runs the program, e.g. with its output kept
    std::unique_ptr<RemoteProcess> remote_;
    // The X window id from xdotool search; used for moving the pointer, resizing and reading
    // geometry.
    std::string window_;
};

// Width over height within a pixel's rounding.
bool keeps_aspect(const host::Rect& r, double aspect) {
    // An 8:5 image drawn 600 px tall and 960 px wide gives exactly 1.6; 0.02 allows about a pixel
    // of rounding.
    return std::abs(r.width() / r.height() - aspect) < 0.02;
}

TEST_F(SessionWindowTest, VncByPointerAndKeyboardWithItsScalingFullscreenAndNativeImage) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    ASSERT_TRUE(have("/usr/bin/xev", "x11-utils"));
    ASSERT_TRUE(have("/usr/bin/xwd", "x11-apps"));
    // Each test that connects to a real peer sets this for the program it starts.
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    const std::uint16_t port = free_port();
    Xvnc server(port);
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    // The Xvnc root takes a single colour that later checks can look for in the drawn picture.
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, server.display()));
    // Logs the Xvnc display's key events to a file, which the keyboard checks search for keysyms.
    const RootKeyLog keys(server.display(), dir_ + "/xev.log");
    open_window();
    const ConnectionId id = add_profile(*remote_, "Desk", ConnectionKind::Vnc, port);

    connect_by_pointer(id);
    ASSERT_TRUE(reaches_status("Connected")) << "the session never connected";
    // Polled, because frames reach the window some time after the session connects.
    EXPECT_TRUE(eventually([&] { return surface_shows(*remote_, dir_ + "/shot.png", kDisplayColour); }))
        << "the display's colour never appeared in the drawn image";

    // The native image is the display's content at its own size, pixel for pixel but the cursor.
    // A grid shows any shift, flip or channel swap; then the plain colour again.
    for (const std::vector<std::string>& fill :
         {std::vector<std::string>{"-solid", "#3366cc"}, {"-mod", "5", "7", "-fg", "#3366cc", "-bg", "#f0e010"}}) {
        std::vector<std::string> argv{"/usr/bin/xsetroot"};
        argv.insert(argv.end(), fill.begin(), fill.end());
        // The first pass paints a plain colour. The second paints a 5-by-7 grid of two colours,
        // which shows any shift, flip or channel swap.
        ASSERT_TRUE(run_program(argv, server.display()));
        const QImage display =
            host::testing::decode_xwd(run_command({"xwd", "-root", "-silent", "-display", server.display()}).output);
        // Xvnc started with no size gives a 320x200 desktop here, which is also the 1:1 size
        // checked below.
        ASSERT_EQ(display.size(), QSize(320, 200)) << "xwd gave no picture of the Xvnc display";
        QImage native;
        EXPECT_TRUE(eventually([&] {
            native = screenshot(*remote_, dir_ + "/native.png", "image");
            return same_but_cursor(native, display);
        })) << "the saved image ("
            << native.width() << "x" << native.height() << ") differs from the display after xsetroot " << fill[0];
    }
    // The later checks look for the plain colour, so it is painted back.
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, server.display()));
    ASSERT_TRUE(eventually([&] { return surface_shows(*remote_, dir_ + "/shot.png", kDisplayColour); }));

    // The server's pointer shape is drawn here, under the pointer, and nowhere else.
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-cursor_name", "left_ptr"}, server.display()));
    {
        const host::Point at = drawn_image(*remote_)->center();
        point_at(at);
        EXPECT_TRUE(eventually([&] {
            const QImage shot = screenshot(*remote_, dir_ + "/pointer.png");
            return !shot.isNull() && !near_colour(pixel_at(shot, at), kDisplayColour) &&
                   near_colour(pixel_at(shot, {at.x + 40, at.y + 40}), kDisplayColour);
        })) << "no pointer shape drawn at the pointer";
        // The pointer leaves the middle, which the checks below look at.
        point_at({drawn_image(*remote_)->x0 + 4, drawn_image(*remote_)->y0 + 4});
    }

    // Fit: the 8:5 image fills the surface's height or width, centred.
    const std::optional<host::Rect> surface = surface_bounds(*remote_);
    ASSERT_TRUE(surface);
    std::optional<host::Rect> fitted = drawn_image(*remote_);
    ASSERT_TRUE(fitted);
    // 320 / 200 = 1.6.
    EXPECT_TRUE(keeps_aspect(*fitted, 1.6)) << fitted->width() << "x" << fitted->height();
    // Fit fills either the height or the width, within a pixel, depending on which one limits it.
    EXPECT_TRUE(std::abs(fitted->height() - surface->height()) < 1 || std::abs(fitted->width() - surface->width()) < 1);
    EXPECT_NEAR(fitted->center().x, surface->center().x, 1);

    // 1:1: the image at its own size in the middle, the surface's background around it.
    ASSERT_TRUE(click("remote.session.scale"));
    ASSERT_TRUE(eventually([&] { return !state_of(*remote_)["state"]["fit"].GetBool(); }))
        << "the scale button did nothing";
    std::optional<host::Rect> one_to_one;
    ASSERT_TRUE(eventually([&] {
        one_to_one = drawn_image(*remote_);
        return one_to_one && std::abs(one_to_one->width() - 320) < 0.5;
    }));
    EXPECT_NEAR(one_to_one->height(), 200, 0.5);
    EXPECT_NEAR(one_to_one->center().x, surface->center().x, 1);
    EXPECT_NEAR(one_to_one->center().y, surface->center().y, 1);
    const QImage shot = screenshot(*remote_, dir_ + "/one.png");
    ASSERT_FALSE(shot.isNull());
    // 5 px inside the image is the desktop colour; 20 px left of it must be the surface's own
    // background.
    EXPECT_TRUE(near_colour(pixel_at(shot, {one_to_one->x0 + 5, one_to_one->y0 + 5}), kDisplayColour));
    EXPECT_FALSE(near_colour(pixel_at(shot, {one_to_one->x0 - 20, one_to_one->center().y}), kDisplayColour))
        << "the image is drawn wider than its own size";
    // In 1:1 the button offers to fit again, so its label names the other mode.
    EXPECT_EQ(find_node(*remote_, "remote.session.scale")->label, "Scale remote desktop to fit");

    // Fullscreen: the window covers the screen and the surface all of it; Escape leaves it,
    // gives the window its size back and stays here.
    ASSERT_TRUE(click("remote.session.fullscreen"));
    ASSERT_TRUE(eventually([&] { return state_of(*remote_)["state"]["fullscreen"].GetBool(); }));
    EXPECT_TRUE(eventually([&] {
        const std::optional<host::Rect> whole = surface_bounds(*remote_);
        // The surface matches the screen exactly, 1024 by 700, with no header left.
        return whole && whole->height() == kScreenHeight && whole->width() == kScreenWidth;
    })) << "the surface does not cover the screen in fullscreen";
    EXPECT_FALSE(node_bounds(*remote_, "remote.session.disconnect")) << "no header in fullscreen";
    EXPECT_EQ(find_node(*remote_, "remote.session.fullscreen")->label, "Exit fullscreen");
    EXPECT_TRUE(eventually([&] {
        const QImage full = screenshot(*remote_, dir_ + "/full.png");
        const std::optional<host::Rect> drawn = drawn_image(*remote_);
        return drawn && !full.isNull() && near_colour(pixel_at(full, drawn->center()), kDisplayColour) &&
               std::abs(drawn->center().y - kScreenHeight / 2.0) < 1;
    })) << "the image is not centred on the whole screen: "
        << [&] {
               const QImage full = screenshot(*remote_, dir_ + "/full.png");
               const std::optional<host::Rect> drawn = drawn_image(*remote_);
               if (!drawn || full.isNull()) return std::string("no image");
               return std::to_string(drawn->x0) + "," + std::to_string(drawn->y0) + " " + std::to_string(drawn->x1) +
                      "," + std::to_string(drawn->y1) + " colour " + std::to_string(pixel_at(full, drawn->center())) +
                      " size " + std::to_string(full.width()) + "x" + std::to_string(full.height());
           }();
    // Escape must leave fullscreen, not reach the remote display; a later check of the key log
    // shows it did not.
    key("Escape");
    EXPECT_TRUE(eventually([&] { return !state_of(*remote_)["state"]["fullscreen"].GetBool(); }));
    EXPECT_TRUE(eventually([&] {
        const std::string geometry = run_command({"xdotool", "getwindowgeometry", window_}).output;
        return geometry.find(std::to_string(kWindowWidth) + "x" + std::to_string(kWindowHeight)) != std::string::npos;
    })) << "the window did not get its size back";
    EXPECT_TRUE(eventually([&] { return node_bounds(*remote_, "remote.session.disconnect").has_value(); }));
    // Turns fit back on, the state that later tests of the list start from.
    ASSERT_TRUE(click("remote.session.scale"));
    EXPECT_TRUE(eventually([&] { return state_of(*remote_)["state"]["fit"].GetBool(); }));

    ASSERT_TRUE(click("remote.session.disconnect"));
    EXPECT_TRUE(shows_view("List")) << "Disconnect did not return to the list";
    // "none" is the status once no session is open.
    EXPECT_EQ(status_kind(*remote_), "none");

    // By keyboard: Enter on the selected row, Enter in the dialog; keys typed reach the display.
    point_at({kWindowWidth / 2.0, kWindowHeight - 20.0});
    // Down only when the new row is not already selected.
    if (text_of(state_of(*remote_)["state"], "selection") != id.to_string()) key("Down");
    ASSERT_TRUE(eventually([&] { return text_of(state_of(*remote_)["state"], "selection") == id.to_string(); }));
    key("Return");
    ASSERT_TRUE(eventually([&] { return node_bounds(*remote_, "remote.confirmation.confirm").has_value(); }))
        << "Enter asked for no confirmation";
    key("Return");
    ASSERT_TRUE(reaches_status("Connected"));
    key("q");
    // xev prints the keysym and its name; 0x71 is q.
    EXPECT_TRUE(eventually([&] { return keys.text().find("(keysym 0x71, q)") != std::string::npos; }))
        << "the remote display saw no q; xev logged:\n"
        << keys.text();
    EXPECT_EQ(keys.text().find("Escape"), std::string::npos) << "the Escape that left fullscreen reached the display";
    ASSERT_TRUE(click("remote.session.disconnect"));
    EXPECT_TRUE(shows_view("List"));
}

// A still remote desktop in a window paints nothing once its picture is up; a change on the
// desktop wakes the window, which paints it.
TEST_F(SessionWindowTest, AStillVncDesktopPaintsNothingUntilItChanges) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    const std::uint16_t port = free_port();
    Xvnc server(port);
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, server.display()));
    open_window();
    const ConnectionId id = add_profile(*remote_, "Desk", ConnectionKind::Vnc, port);
    // Connects through the control command rather than the pointer, so no confirmation dialog is
    // involved.
    auto begun = remote_->send(invoke(connection(id), "connect"));
    // A loopback server may finish the handshake before the reply: then the connect succeeded at once.
    const std::string result = text_of(begun, "result");
    ASSERT_TRUE(result == "started" || result == "success") << result << ": " << text_of(begun, "sentence");
    ASSERT_TRUE(reaches_status("Connected")) << "the session never connected";
    ASSERT_TRUE(eventually([&] { return surface_shows(*remote_, dir_ + "/shot.png", kDisplayColour); }));

    // The host's count of painted frames.
    auto frames = [&] { return remote_->send(R"({"cmd":"host"})")["host"]["frames"].GetUint64(); };
    // One second lets the first picture settle; the two seconds after it must add no frame.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::uint64_t still = frames();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(frames(), still) << "the window painted a still desktop again and again";

    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#cc3333"}, server.display()));
    EXPECT_TRUE(eventually([&] { return frames() > still; })) << "a change on the desktop painted nothing";
    // 0xFFCC3333 is #cc3333 with full alpha in QRgb form.
    EXPECT_TRUE(eventually([&] { return surface_shows(*remote_, dir_ + "/changed.png", 0xFFCC3333); }));
}

TEST_F(SessionWindowTest, SshTrustTypingExitAndAChangedKey) {
    ASSERT_TRUE(have("/usr/sbin/sshd", "openssh-server"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    // An empty trust store in the test's directory means the sshd's key is unknown on first
    // contact.
    testsupport::ScopedEnv known_hosts("REMOTE_SSH_KNOWN_HOSTS", (dir_ + "/known-hosts.json").c_str());
    const std::string user_key = testsupport::make_ssh_key(dir_, "id_ed25519", "ed25519");
    testsupport::ScopedEnv key_env("REMOTE_SSH_KEY", user_key.c_str());
    ::mkdir((dir_ + "/sshd").c_str(), 0700);
    // The sshd has an ed25519 host key and accepts the user's new public key.
    testsupport::SshdProcess sshd(dir_ + "/sshd", {"ed25519"}, {user_key + ".pub"});
    open_window();
    // Logs in as the current user, or as root when USER is unset.
    const ConnectionId id = add_profile(*remote_, "Shell", ConnectionKind::Ssh, sshd.port(), AuthMethod::PublicKey,
                                        std::getenv("USER") ? std::getenv("USER") : "root");

    // First contact: the key is not pinned, so the page asks for trust.
    connect_by_pointer(id);
    ASSERT_TRUE(reaches_status("Failed")) << sshd.log();
    const std::optional<AccessRead> status = find_node(*remote_, "remote.session.status");
    ASSERT_TRUE(status);
    EXPECT_NE(status->label.find("Connection failed: "), std::string::npos) << status->label;
    EXPECT_NE(status->label.find("needs explicit trust"), std::string::npos) << status->label;
    EXPECT_EQ(status->description.substr(0, status->description.find('\n')), "Connection failed");
    EXPECT_NE(status->description.find("This is the real error — nothing is simulated."), std::string::npos);
    const std::string fingerprint = testsupport::ssh_keygen_fingerprint(sshd.host_public_key());
    // The fingerprint ssh-keygen computes for the host key must appear in the status label.
    EXPECT_NE(status->label.find(fingerprint), std::string::npos) << "the page names the key " << fingerprint;

    // Trusting opens a confirmation of kind ConfirmTrustKey; Enter confirms it and the session
    // connects.
    ASSERT_TRUE(click(connection(id) + ":trust-key")) << "no drawn Trust key button";
    ASSERT_TRUE(eventually([&] { return node_bounds(*remote_, "remote.confirmation.confirm").has_value(); }));
    EXPECT_EQ(text_of(state_of(*remote_)["state"]["pending_confirmation"], "kind"), "ConfirmTrustKey");
    key("Return");
    ASSERT_TRUE(reaches_status("Connected")) << sshd.log();

    // The shell's prompt, then a command typed into the window and its output.
    EXPECT_TRUE(eventually([&] {
        for (const std::string& row : terminal_rows(*remote_))
            if (!row.empty() && (row.back() == '$' || row.back() == '#')) return true;
        return false;
    })) << "no prompt in the terminal:\n"
        << joined(terminal_rows(*remote_));
    type("echo hello");
    key("Return");
    EXPECT_TRUE(eventually([&] {
        for (const std::string& row : terminal_rows(*remote_))
            if (row == "hello") return true;
        return false;
    })) << "no hello in the terminal:\n"
        << joined(terminal_rows(*remote_));
    type("exit");
    key("Return");
    ASSERT_TRUE(reaches_status("Closed"));
    EXPECT_EQ(find_node(*remote_, "remote.session.status")->label, "Session ended");
    EXPECT_EQ(find_node(*remote_, "remote.session.status")->description,
              "Session ended\nThe remote closed the session.");

    // The same target with another host key: the pin is never overwritten, only forgotten.
    sshd.restart_with_new_host_keys();
    ASSERT_TRUE(click("remote.session.disconnect")) << "no Back to list";
    ASSERT_TRUE(shows_view("List"));
    connect_by_pointer(id);
    ASSERT_TRUE(reaches_status("Failed"));
    // A changed key is never offered for trust, only for forgetting, which returns to the list
    // with a notice.
    EXPECT_FALSE(find_node(*remote_, connection(id) + ":trust-key")) << "a changed key offered for trust";
    ASSERT_TRUE(click(connection(id) + ":forget-key")) << "no drawn Forget key button:\n"
                                                       << find_node(*remote_, "remote.session.status")->label;
    ASSERT_TRUE(click("remote.confirmation.confirm"));
    EXPECT_TRUE(shows_view("List"));
    EXPECT_EQ(text_of(state_of(*remote_)["state"], "notice"),
              "Forgot the local SSH host-key pin. Reconnect to review the next key before trusting it.");
}

// Owns the display's clipboard with a text, as another program would, until ended by its pid.
class ClipboardOwner {
public:
    ClipboardOwner(const std::string& dir, const std::string& text, const std::string& display = "") {
        // The text goes through a file, which xclip -i reads and serves.
        const std::string path = dir + "/clipboard" + display + ".txt";
        std::ofstream(path) << text;
        // -quiet keeps it in the foreground, so its pid is the one that serves the text.
        std::vector<std::string> argv{"xclip", "-quiet", "-selection", "clipboard", "-i", path};
        // Puts -display right after the program name when another display is named.
        if (!display.empty()) argv.insert(argv.begin() + 1, {"-display", display});
        std::vector<char*> args;
        // The pointers point into argv's strings, which outlive the posix_spawnp call.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // xclip's stdout and stderr go to /dev/null.
        posix_spawn_file_actions_t quiet;
        ::posix_spawn_file_actions_init(&quiet);
        ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        // When the spawn fails, pid_ stays −1 and the destructor ends nothing.
        if (::posix_spawnp(&pid_, "xclip", &quiet, nullptr, args.data(), environ) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&quiet);
    }
    ~ClipboardOwner() {
        if (pid_ > 0) testsupport::end_process(pid_);
    }
    // Copying is deleted so that one owner ends the process once.
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

private:
    pid_t pid_ = -1;
};

// The display's clipboard ("clipboard") or primary selection ("primary") as xclip reads it.
std::string display_selection(const std::string& which, const std::string& display = "") {
    // Without a display, xclip reads the one DISPLAY names, the test's Xvfb.
    if (!display.empty()) return run_command({"xclip", "-display", display, "-o", "-selection", which}).output;
    return run_command({"xclip", "-o", "-selection", which}).output;
}

// An X program on another display, ended by its pid unless it ended first.
class XProgram {
public:
    XProgram(const std::vector<std::string>& argv, const std::string& display, const std::string& log) {
        pid_ = ::fork();
        // The child runs on the other display in a UTF-8 locale, writes its output to the log and
        // exits with 127 when exec fails.
        if (pid_ == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("LANG", "C.UTF-8", 1);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
    }
    ~XProgram() {
        // A process already reaped by ended() is not ended again.
        if (pid_ > 0 && !ended()) testsupport::end_process(pid_);
    }
    XProgram(const XProgram&) = delete;
    XProgram& operator=(const XProgram&) = delete;
    // Reaps the child without blocking. done_ is cached because a reaped pid cannot be waited for
    // twice.
    bool ended() {
        if (pid_ <= 0 || done_) return true;
        done_ = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
        return done_;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

rapidjson::Document terminal_of(RemoteProcess& remote) {
    // The whole reply: lines, columns, scroll_offset and alternate, next to the rows.
    return remote.send(R"({"cmd":"terminal"})");
}

std::string file_text(const std::string& path) {
    // A missing file reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(SessionWindowTest, ATerminalForADaysWork) {
    ASSERT_TRUE(have("/usr/sbin/sshd", "openssh-server"));
    ASSERT_TRUE(have("/usr/bin/xclip", "xclip"));
    ASSERT_TRUE(have("/usr/bin/vim", "vim"));
    ASSERT_TRUE(have("/usr/bin/less", "less"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    testsupport::ScopedEnv known_hosts("REMOTE_SSH_KNOWN_HOSTS", (dir_ + "/known-hosts.json").c_str());
    const std::string user_key = testsupport::make_ssh_key(dir_, "id_ed25519", "ed25519");
    testsupport::ScopedEnv key_env("REMOTE_SSH_KEY", user_key.c_str());
    ::mkdir((dir_ + "/sshd").c_str(), 0700);
    const std::string home = dir_ + "/home";
    ::mkdir(home.c_str(), 0700);
    testsupport::SshdProcess sshd(dir_ + "/sshd", {"ed25519"}, {user_key + ".pub"});
    open_window();
    const ConnectionId id = add_profile(*remote_, "Shell", ConnectionKind::Ssh, sshd.port(), AuthMethod::PublicKey,
                                        std::getenv("USER") ? std::getenv("USER") : "root");
    auto begun = remote_->send(invoke(connection(id), "connect"));
    // Here the handshake waits on host-key trust, so the result must be "started" and not an
    // immediate success.
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence");
    (void)poll_until_done(*remote_, text_of(begun, "id"));
    // Trusts the key through the session's control action instead of the trust dialog.
    ASSERT_EQ(text_of(remote_->send(invoke(session(id), "trust-host-key")), "result"), "success");
    ASSERT_TRUE(reaches_status("Connected")) << sshd.log();

    auto rows = [&] { return terminal_rows(*remote_); };
    // Polls until any row contains the text.
    auto shows = [&](const std::string& text) {
        return eventually([&] {
            for (const std::string& row : rows())
                if (row.find(text) != std::string::npos) return true;
            return false;
        });
    };
    auto run = [&](const std::string& command) {
        type(command);
        key("Return");
    };
    // The shell keeps to the test's directory, with a prompt that is easy to find.
    run("export HOME=" + home + " PS1='ready$ '; cd; clear");
    ASSERT_TRUE(shows("ready$")) << joined(rows());

    // The pseudo-terminal has the grid's size, and follows the window.
    auto stty_matches_grid = [&](const std::string& marker) {
        // stty size prints "rows columns", which must match the grid's lines and columns the
        // program reports.
        run("clear; echo " + marker + "=$(stty size)");
        const rapidjson::Document reply = terminal_of(*remote_);
        const rapidjson::Value& terminal = reply["terminal"];
        const std::string expected = marker + "=" + std::to_string(terminal["lines"].GetUint()) + " " +
                                     std::to_string(terminal["columns"].GetUint());
        EXPECT_TRUE(shows(expected)) << expected << "\n" << joined(rows());
        return terminal["columns"].GetUint();
    };
    const unsigned wide = stty_matches_grid("first");
    EXPECT_GT(wide, 80u);
    // A 700x460 window holds fewer columns. The pointer then moves into the smaller window to keep
    // keyboard focus.
    run_command({"xdotool", "windowsize", window_, "700", "460"});
    ASSERT_TRUE(eventually([&] { return terminal_of(*remote_)["terminal"]["columns"].GetUint() < wide; }));
    point_at({350, 440});
    EXPECT_LT(stty_matches_grid("resized"), wide);

    // Control+W erases a word in the shell, and the session stays.
    type("echo one two three");
    key("ctrl+w");
    key("Return");
    // The output line, not the typed one, which holds the same words until Control+W acts.
    EXPECT_TRUE(eventually([&] {
        for (std::string row : rows()) {
            // Trailing blanks are cut off. For an all-blank row find_last_not_of gives npos, and
            // npos + 1 wraps to 0, which empties it.
            row.erase(row.find_last_not_of(' ') + 1);
            if (row == "one two") return true;
        }
        return false;
    })) << joined(rows());
    for (const std::string& row : rows()) EXPECT_EQ(row.find("one two three"), std::string::npos) << row;
    EXPECT_EQ(status_kind(*remote_), "Connected");

    // Function keys, navigation keys and Alt arrive as xterm sends them.
    run("stty raw -echo; echo raw-$((6*7)); head -c 24 > keys.bin; stty sane; echo recorded");
    ASSERT_TRUE(shows("raw-42")) << "the terminal never went raw:\n" << joined(rows());
    for (const char* k : {"F1", "F5", "alt+x", "ctrl+Left", "Prior", "Insert"}) key(k);
    EXPECT_TRUE(shows("recorded")) << joined(rows());
    // F1 is ESC O P (3 bytes), F5 ESC [15~ (5), Alt+x ESC x (2), Control+Left ESC [1;5D (6), Prior
    // ESC [5~ (4) and Insert ESC [2~ (4): 24 bytes, the count head reads.
    EXPECT_EQ(file_text(home + "/keys.bin"), "\x1bOP\x1b[15~\x1bx\x1b[1;5D\x1b[5~\x1b[2~");

    // The wheel scrolls the history back; a key returns to the bottom.
    run("clear; seq 1 200");
    // Output returns the view to the bottom, so the wheel waits for the prompt.
    ASSERT_TRUE(eventually([&] {
        std::vector<std::string> now = rows();
        while (!now.empty() && now.back().empty()) now.pop_back();
        return now.size() >= 2 && now.back() == "ready$" && now[now.size() - 2] == "200";
    })) << joined(rows());
    run_command({"xdotool", "click", "4"});
    // One wheel notch up scrolls the view back three lines.
    EXPECT_TRUE(eventually([&] { return terminal_of(*remote_)["terminal"]["scroll_offset"].GetUint() == 3; }));
    // The space returns the view to the bottom and also reaches the shell; BackSpace erases it
    // again.
    key("space");
    key("BackSpace");
    EXPECT_TRUE(eventually([&] { return terminal_of(*remote_)["terminal"]["scroll_offset"].GetUint() == 0; }));

    // vim edits and saves a file.
    run("vim -u NONE -i NONE -n notes.txt");
    // vim switches to the alternate screen, which the terminal reports.
    ASSERT_TRUE(eventually([&] { return terminal_of(*remote_)["terminal"]["alternate"].GetBool(); }));
    type("ihello from vim");
    key("Escape");
    run(":wq");
    EXPECT_TRUE(eventually([&] { return file_text(home + "/notes.txt") == "hello from vim\n"; }))
        << file_text(home + "/notes.txt");
    EXPECT_TRUE(eventually([&] { return !terminal_of(*remote_)["terminal"]["alternate"].GetBool(); }));

    // less pages forward and back, and the screen shows exactly the lines it should.
    run("seq 1 500 > numbers; less numbers");
    ASSERT_TRUE(eventually([&] { return terminal_of(*remote_)["terminal"]["alternate"].GetBool(); }));
    // less uses lines − 1 rows for text and the last row for its prompt.
    const std::size_t lines = terminal_of(*remote_)["terminal"]["lines"].GetUint();
    auto page_from = [&](std::size_t first) {
        return eventually([&] {
            const std::vector<std::string> now = rows();
            // A page counts only if the row count equals lines and the first lines − 1 rows are
            // consecutive numbers.
            for (std::size_t i = 0; i + 1 < lines; ++i)
                if (now.size() != lines || now[i] != std::to_string(first + i)) return false;
            return true;
        });
    };
    // Each key waits for the page before it, so none arrives while less is still drawing.
    key("space");
    // With 24 lines, for example, the first page shows 1 to 23, so Space starts at 24 and again at
    // 47. b goes back to 24, G shows 478 to 500 as 500 − 24 + 2, and g shows 1 again.
    EXPECT_TRUE(page_from(lines)) << joined(rows());
    key("space");
    EXPECT_TRUE(page_from(2 * lines - 1)) << joined(rows());
    key("b");
    EXPECT_TRUE(page_from(lines)) << joined(rows());
    key("G");
    EXPECT_TRUE(page_from(500 - lines + 2)) << joined(rows());
    key("g");
    EXPECT_TRUE(page_from(1)) << joined(rows());
    key("q");
    ASSERT_TRUE(eventually([&] { return !terminal_of(*remote_)["terminal"]["alternate"].GetBool(); }));

    // A double click selects a word; Control+Shift+C puts it on the display's clipboard.
    run("clear; echo copy-me-$((6*7))");
    ASSERT_TRUE(shows("copy-me-42"));
    std::size_t row = 0;
    // Finds the first row that is exactly the marker; when none is, row ends up equal to the row
    // count.
    for (const std::vector<std::string> now = rows(); row < now.size() && now[row] != "copy-me-42"; ++row) {}
    const std::optional<host::Rect> surface = surface_bounds(*remote_);
    ASSERT_TRUE(surface);
    // Points at the middle of the fourth cell of that row, using the 14 px grid: 16 px inset, 8.4
    // px cells and 21 px rows.
    point_at({surface->x0 + 16 + 8.4 * 3.5, surface->y0 + 16 + 21 * (static_cast<double>(row) + 0.5)});
    // Two clicks 80 ms apart make a double click. The word must take in the hyphens and digits,
    // since primary must equal the whole marker.
    run_command({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"});
    EXPECT_TRUE(eventually([&] { return display_selection("primary") == "copy-me-42"; }))
        << display_selection("primary");
    key("ctrl+shift+c");
    EXPECT_TRUE(eventually([&] { return display_selection("clipboard") == "copy-me-42"; }));

    // What another program put on the clipboard pastes into the shell.
    {
        // The owner serves the clipboard only inside this block.
        ClipboardOwner owner(dir_, "echo pasted-$((7*11))");
        key("ctrl+shift+v");
        key("Return");
        // Pasting and then Return run the pasted command; the shell computes 7 × 11 to 77.
        EXPECT_TRUE(shows("pasted-77")) << joined(rows());

        // The form's fields paste from it too; Control+Shift+N opens the form from the session.
        key("ctrl+shift+n");
        ASSERT_TRUE(shows_view("NewForm"));
        key("ctrl+v");
        EXPECT_TRUE(eventually([&] {
            const auto name = find_node(*remote_, "remote.field:name");
            return name && name->value == "echo pasted-$((7*11))";
        }));
    }
}

TEST_F(SessionWindowTest, VncTakesEveryKeyTheWheelAResizedDesktopTheClipboardAndPansAtOneToOne) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xev", "x11-utils"));
    ASSERT_TRUE(have("/usr/bin/xset", "x11-xserver-utils"));
    ASSERT_TRUE(have("/usr/bin/xrandr", "x11-xserver-utils"));
    ASSERT_TRUE(have("/usr/bin/xclip", "xclip"));
    ASSERT_TRUE(have("/usr/bin/xterm", "xterm"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    const std::uint16_t port = free_port();
    // The 1600x1000 desktop is wider than the surface, so the 1:1 view must pan.
    Xvnc server(port, "1600x1000");
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    const std::string events = dir_ + "/xev.log";
    // Logs keyboard and button events on the Xvnc root, read back by logged().
    XProgram xev({"xev", "-root", "-event", "keyboard", "-event", "button"}, server.display(), events);
    open_window();
    const ConnectionId id = add_profile(*remote_, "Desk", ConnectionKind::Vnc, port);
    auto begun = remote_->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(reaches_status("Connected"));
    ASSERT_TRUE(eventually([&] { return drawn_image(*remote_).has_value(); }));
    const host::Rect surface = *surface_bounds(*remote_);
    point_at(surface.center());
    auto logged = [&](const std::string& text) {
        return eventually([&] { return file_text(events).find(text) != std::string::npos; });
    };

    // Characters beyond Latin-1 arrive whole; Shift leaves Caps Lock alone; F5, Home, Control+C.
    // Slowly: xdotool binds each of these to a spare key code in turn.
    run_command({"xdotool", "type", "--delay", "200", "a\u00e9\u20ac\u0436\u03a9\u65e5b"});
    // Latin-1 characters keep their code as the keysym, and others use 0x1000000 plus the code
    // point; U+20AC, for example, becomes 0x10020ac.
    for (const char* keysym : {"keysym 0x61,", "keysym 0xe9,", "keysym 0x10020ac,", "keysym 0x1000436,",
                               "keysym 0x10003a9,", "keysym 0x10065e5,", "keysym 0x62,"})
        EXPECT_TRUE(logged(keysym)) << keysym << " never reached the display:\n" << file_text(events);
    key("shift+a");
    key("F5");
    key("Home");
    key("ctrl+c");
    for (const char* keysym :
         {"keysym 0x41, A", "keysym 0xffc2, F5", "keysym 0xff50, Home", "keysym 0xffe3, Control_L", "keysym 0x63, c"})
        EXPECT_TRUE(logged(keysym)) << keysym << " never reached the display";
    // xset q reports Caps Lock still off after the Shift+a.
    EXPECT_NE(run_command({"xset", "-display", server.display(), "q"}).output.find("Caps Lock:   off"),
              std::string::npos)
        << "a capital letter toggled Caps Lock";

    // The wheel is buttons 4 and 5.
    run_command({"xdotool", "click", "4"});
    run_command({"xdotool", "click", "5"});
    EXPECT_TRUE(logged("button 4,"));
    EXPECT_TRUE(logged("button 5,"));

    // The clipboard goes both ways.
    {
        ClipboardOwner local(dir_, "from here \u00e9");
        // Set on the local display, the text must show up on the Xvnc display's clipboard.
        EXPECT_TRUE(eventually([&] { return display_selection("clipboard", server.display()) == "from here \u00e9"; }))
            << display_selection("clipboard", server.display());
    }
    {
        ClipboardOwner remote_side(dir_, "from there \u0436", server.display());
        EXPECT_TRUE(eventually([&] { return display_selection("clipboard") == "from there \u0436"; }))
            << display_selection("clipboard");
    }

    // 1:1 shows an unscaled part of the larger desktop; its bar pans it.
    ASSERT_TRUE(click("remote.session.scale"));
    ASSERT_TRUE(eventually([&] {
        const auto drawn = drawn_image(*remote_);
        // At 1:1 the 1600 px image starts at the surface's left edge, since it cannot be centred
        // inside a narrower surface.
        return drawn && std::abs(drawn->width() - 1600) < 0.5 && std::abs(drawn->x0 - surface.x0) < 0.5;
    }));
    // The pan bar runs 4 px above the surface's bottom; dragging it from the left to the right end
    // must bring the image's right edge to the surface's right edge.
    point_at({surface.x0 + 20, surface.y1 - 4});
    run_command({"xdotool", "mousedown", "1"});
    point_at({surface.x1 - 20, surface.y1 - 4});
    run_command({"xdotool", "mouseup", "1"});
    EXPECT_TRUE(eventually([&] {
        const auto drawn = drawn_image(*remote_);
        return drawn && std::abs(drawn->x1 - surface.x1) < 1;
    })) << "dragging the bar did not pan to the right edge";

    // The remote desktop changes size: the session stays and the image follows.
    EXPECT_EQ(run_command({"xrandr", "-display", server.display(), "-s", "1024x768"}).exit_code, 0);
    EXPECT_TRUE(eventually([&] {
        // The saved native image must take the desktop's new size.
        const QImage image = screenshot(*remote_, dir_ + "/resized.png", "image");
        return image.width() == 1024 && image.height() == 768;
    })) << "the image did not take the new size";
    EXPECT_EQ(status_kind(*remote_), "Connected");

    // Control+C stops a command running in an xterm on the remote display.
    XProgram xterm({"xterm", "-geometry", "80x20+0+0", "-e", "sleep 60"}, server.display(), dir_ + "/xterm.log");
    ASSERT_FALSE(run_command({"env", "DISPLAY=" + server.display(), "xdotool", "search", "--sync", "--onlyvisible",
                              "--class", "xterm"})
                     .output.empty())
        << "the xterm never showed";
    point_at({surface.x0 + 100, surface.y0 + 100});
    // Control+C is sent again on every poll until the xterm's process has been reaped.
    EXPECT_TRUE(eventually([&] {
        key("ctrl+c");
        return xterm.ended();
    })) << "Control+C did not stop sleep in the xterm";
}

// "current W x H" from xrandr on the display.
std::string desktop_size(const std::string& display) {
    const std::string out = run_command({"xrandr", "-display", display, "-q"}).output;
    // From "current 1280 x 960, …" the result is "1280 x 960"; 8 is the length of "current ".
    const std::size_t at = out.find("current ");
    // Returns the whole output when the marker is missing, so the failure message shows it.
    if (at == std::string::npos) return out;
    return out.substr(at + 8, out.find(',', at) - at - 8);
}

TEST_F(SessionWindowTest, VncSessionMenuSendsControlAltDeleteWatchesOnlyAndFitsTheDesktopToTheWindow) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xev", "x11-utils"));
    ASSERT_TRUE(have("/usr/bin/xrandr", "x11-xserver-utils"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    const std::uint16_t port = free_port();
    Xvnc server(port, "1280x960");
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    const std::string events = dir_ + "/xev.log";
    XProgram xev({"xev", "-root", "-event", "keyboard"}, server.display(), events);
    open_window();
    const ConnectionId id = add_profile(*remote_, "Desk", ConnectionKind::Vnc, port);
    auto begun = remote_->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(reaches_status("Connected"));
    ASSERT_TRUE(eventually([&] { return drawn_image(*remote_).has_value(); }));
    point_at(surface_bounds(*remote_)->center());
    auto logged = [&](const std::string& text) {
        return eventually([&] { return file_text(events).find(text) != std::string::npos; });
    };

    // F8 opens the menu on its first entry; Enter sends Control+Alt+Delete.
    key("F8");
    // F8 opens the session menu with focus on its first entry, Control+Alt+Delete.
    ASSERT_TRUE(eventually([&] {
        const auto menu = find_node(*remote_, "remote.session.menu.send-ctrl-alt-del");
        return menu && menu->focused;
    })) << "F8 did not open the session menu";
    key("Return");
    for (const char* keysym : {"keysym 0xffe3, Control_L", "keysym 0xffe9, Alt_L", "keysym 0xffff, Delete"})
        EXPECT_TRUE(logged(keysym)) << keysym << " never reached the display:\n" << file_text(events);
    // The key that opens the menu must never reach the display.
    EXPECT_EQ(file_text(events).find("F8"), std::string::npos) << "the menu's key reached the display";

    // Watching only: typed keys stay here until it ends.
    ASSERT_TRUE(click("remote.session.menu"));
    // View-only is on while q is typed and off again before p.
    ASSERT_TRUE(click("remote.session.menu.view-only"));
    key("q");
    ASSERT_TRUE(click("remote.session.menu"));
    ASSERT_TRUE(click("remote.session.menu.view-only"));
    key("p");
    EXPECT_TRUE(logged("keysym 0x70, p"));
    EXPECT_EQ(file_text(events).find("keysym 0x71, q"), std::string::npos) << "a key typed while watching was sent";

    // The desktop takes the size of the view, and follows the window.
    ASSERT_TRUE(click("remote.session.menu"));
    ASSERT_TRUE(click("remote.session.menu.resize-remote"));
    auto fits = [&] {
        const host::Rect surface = *surface_bounds(*remote_);
        // The desktop must equal the surface's size, truncated to whole pixels, in xrandr's "W x
        // H" form.
        return desktop_size(server.display()) == std::to_string(static_cast<int>(surface.width())) + " x " +
                                                     std::to_string(static_cast<int>(surface.height()));
    };
    EXPECT_TRUE(eventually(fits)) << desktop_size(server.display()) << " for a view of "
                                  << surface_bounds(*remote_)->width() << " x " << surface_bounds(*remote_)->height();
    run_command({"xdotool", "windowsize", window_, "800", "560"});
    // After the window shrinks to 800 px, the surface narrows below 900 px and the desktop follows
    // it.
    EXPECT_TRUE(eventually([&] { return surface_bounds(*remote_)->width() < 900 && fits(); }))
        << desktop_size(server.display());
    EXPECT_EQ(status_kind(*remote_), "Connected");
}

// Every file under `root` that holds `needle`.
std::vector<std::string> files_holding(const std::string& root, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    // Errors fill ec instead of throwing, and unreadable directories are skipped.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec || !it->is_regular_file()) continue;
        // Each regular file is read whole and searched for the needle.
        if (file_text(it->path().string()).find(needle) != std::string::npos) found.push_back(it->path().string());
    }
    return found;
}

TEST_F(SessionWindowTest, ASshPasswordTypedIntoThePromptAWrongOneThenRetryAndTheSecretIsKeptNowhere) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    // No password comes from the environment, so the prompt is the only source.
    testsupport::ScopedEnv no_password("REMOTE_SSH_PASSWORD", nullptr);
    const std::string store = dir_ + "/known-hosts.json";
    testsupport::ScopedEnv known_hosts("REMOTE_SSH_KNOWN_HOSTS", store.c_str());
    const std::string marker = "Mk-7f3e9a-open";
    // The marker is the password this server accepts, and the scans below search for it.
    testsupport::SshTestServer server(marker);
    const auto identity = host_key_identity(server.host_public_key());
    // The host key is pinned first, so the password prompt comes before any trust question.
    ASSERT_TRUE(identity && trust_host_key(store, "127.0.0.1", server.port(), *identity));
    // The program's stdout and stderr go to files in the test's directory ($0 is dir_), so the
    // secret scan covers them.
    launcher_ = {"sh", "-c", "exec \"$@\" >\"$0/program.out\" 2>\"$0/program.err\"", dir_};
    open_window();
    const ConnectionId id =
        add_profile(*remote_, "Pw", ConnectionKind::Ssh, server.port(), AuthMethod::Password, "alice");
    std::string replies;  // everything the control socket answered
    // Every poll appends the dialog's label and description to replies for the final scan.
    auto dialog = [&] {
        const std::optional<AccessRead> node = find_node(*remote_, "remote.secret.dialog");
        replies += node ? node->label + node->description : "";
        return node;
    };

    // The prompt names the user and the target; a wrong password fails and Retry asks again.
    auto begun = remote_->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(eventually([&] { return dialog().has_value(); })) << "no password prompt";
    EXPECT_EQ(dialog()->label, "Password for alice@127.0.0.1:" + std::to_string(server.port()));
    type("not-it");
    key("Return");
    ASSERT_TRUE(reaches_status("Failed"));
    EXPECT_EQ(find_node(*remote_, "remote.session.status")->label, "Connection failed: Authentication failed");
    // Retry is the row's Connect button, followed by its confirmation.
    ASSERT_TRUE(click(connection(id) + ":connect")) << "no Retry";
    ASSERT_TRUE(click("remote.confirmation.confirm"));
    ASSERT_TRUE(eventually([&] { return dialog().has_value(); })) << "Retry did not ask again";
    EXPECT_EQ(find_node(*remote_, "remote.secret.field")->value, "") << "the field starts empty";
    type(marker);
    // Each typed character shows in the field's value as a three-byte dot, never as the character
    // itself.
    EXPECT_EQ(find_node(*remote_, "remote.secret.field")->value.size(), marker.size() * 3) << "one dot a character";
    ASSERT_TRUE(click("remote.secret.connect"));
    ASSERT_TRUE(reaches_status("Connected"));
    EXPECT_EQ(server.password_attempts(), 2);
    EXPECT_EQ(server.users_seen().back(), "alice");
    // Typed without Return; the shell's echo of the keys shows in the terminal, and the rows also
    // go into replies.
    type("echo-me");
    EXPECT_TRUE(eventually([&] {
        const std::string rows = joined(terminal_rows(*remote_));
        replies += rows;
        return rows.find("echo-me") != std::string::npos;
    }));

    // Cancel ends the attempt with its sentence.
    ASSERT_TRUE(click("remote.session.disconnect"));
    connect_by_pointer(id);
    ASSERT_TRUE(eventually([&] { return dialog().has_value(); }));
    // Escape cancels the prompt, which ends the attempt as Failed.
    key("Escape");
    ASSERT_TRUE(reaches_status("Failed"));
    EXPECT_EQ(find_node(*remote_, "remote.session.status")->label,
              "Connection failed: Cancelled: no password was entered");

    for (const char* command : {R"({"cmd":"state"})", R"({"cmd":"a11y"})", R"({"cmd":"terminal"})"})
        replies += remote_->send_raw(command);
    // Ends the program before its files are scanned.
    remote_.reset();
    EXPECT_EQ(replies.find(marker), std::string::npos) << "a control reply held the password";
    // Each of these locations that is set is searched for the password as well.
    for (const char* root : {"HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        if (std::getenv(root)) {
            EXPECT_EQ(files_holding(std::getenv(root), marker), std::vector<std::string>{}) << root;
        }
    }
    EXPECT_EQ(files_holding(dir_, marker), std::vector<std::string>{})
        << "the document, the trust store, the program's output and logs hold no password";
    // The error file's presence shows the launcher's redirect took effect, so the scan above
    // included the program's output.
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/program.err"));
}

TEST_F(SessionWindowTest, AnEncryptedKeysPassphraseThroughThePromptThenAnAgent) {
    ASSERT_TRUE(have("/usr/sbin/sshd", "openssh-server"));
    ASSERT_TRUE(have("/usr/bin/ssh-agent", "openssh-client"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    const std::string store = dir_ + "/known-hosts.json";
    testsupport::ScopedEnv known_hosts("REMOTE_SSH_KNOWN_HOSTS", store.c_str());
    const std::string locked = testsupport::make_ssh_key(dir_, "locked", "ed25519", "Pp-2b91-locked");
    // Two keys: an ed25519 key with a passphrase and an ecdsa key without one, which will be
    // handed to the agent.
    const std::string agent_key = testsupport::make_ssh_key(dir_, "agent_key", "ecdsa");
    ::mkdir((dir_ + "/sshd").c_str(), 0700);
    // The sshd accepts both public keys.
    testsupport::SshdProcess sshd(dir_ + "/sshd", {"ed25519"}, {locked + ".pub", agent_key + ".pub"});
    ASSERT_TRUE(trust_host_key(store, "127.0.0.1", sshd.port(),
                               {testsupport::public_key_algorithm(sshd.host_public_key()),
                                testsupport::ssh_keygen_fingerprint(sshd.host_public_key())}));
    const std::string user = std::getenv("USER") ? std::getenv("USER") : "root";
    {
        // These settings hold only while the program starts, so it sees the locked key and no
        // passphrase.
        testsupport::ScopedEnv key_env("REMOTE_SSH_KEY", locked.c_str());
        testsupport::ScopedEnv no_passphrase("REMOTE_SSH_KEY_PASSPHRASE", nullptr);
        open_window();
    }
    const ConnectionId id =
        add_profile(*remote_, "Keys", ConnectionKind::Ssh, sshd.port(), AuthMethod::PublicKey, user);
    auto begun = remote_->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(eventually([&] { return find_node(*remote_, "remote.secret.dialog").has_value(); })) << sshd.log();
    // The prompt names the user and the target.
    EXPECT_EQ(find_node(*remote_, "remote.secret.dialog")->label,
              "Key passphrase for " + user + "@127.0.0.1:" + std::to_string(sshd.port()));
    type("Pp-2b91-locked");
    key("Return");
    ASSERT_TRUE(reaches_status("Connected")) << sshd.log();
    // Ends the first program before a second one is started.
    remote_.reset();

    // A program started with an agent and no key of its own logs in through the agent.
    const std::string home = dir_ + "/home";
    ::mkdir(home.c_str(), 0700);
    const std::string socket = dir_ + "/agent.sock";
    pid_t agent = -1;
    // -D keeps the agent in the foreground, so its pid is the one ended at the end; -a puts its
    // socket in the test's directory.
    const char* argv[] = {"ssh-agent", "-D", "-a", socket.c_str(), nullptr};
    ASSERT_EQ(::posix_spawnp(&agent, "ssh-agent", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // Waits for the agent's socket, which the agent creates after it starts.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(socket); }));
    testsupport::ScopedEnv agent_env("SSH_AUTH_SOCK", socket.c_str());
    EXPECT_EQ(run_command({"ssh-add", "-q", agent_key}).exit_code, 0);
    {
        testsupport::ScopedEnv no_key("REMOTE_SSH_KEY", nullptr);
        // An empty HOME and no REMOTE_SSH_KEY leave the agent as the only source of keys for the
        // second program.
        testsupport::ScopedEnv home_env("HOME", home.c_str());
        open_window();
    }
    begun = remote_->send(invoke(connection(id), "connect"));
    EXPECT_TRUE(reaches_status("Connected")) << sshd.log();
    EXPECT_FALSE(find_node(*remote_, "remote.secret.dialog").has_value()) << "the agent needs no prompt";
    remote_.reset();
    testsupport::end_process(agent);
}

TEST_F(SessionWindowTest, AVncPasswordThroughThePromptAgainstXvnc) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/vncpasswd", "tigervnc-tools"));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    testsupport::ScopedEnv no_password("REMOTE_VNC_PASSWORD", nullptr);
    const std::string password_file = dir_ + "/vnc.pw";
    // vncpasswd -f writes the password file that Xvnc reads.
    ASSERT_EQ(std::system(("echo 'Vn-81c4' | /usr/bin/vncpasswd -f > '" + password_file + "'").c_str()), 0);
    const std::uint16_t port = free_port();
    Xvnc server(port, "320x200", password_file);
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    open_window();
    const ConnectionId id = add_profile(*remote_, "Desk", ConnectionKind::Vnc, port);
    auto begun = remote_->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(eventually([&] { return find_node(*remote_, "remote.secret.dialog").has_value(); }));
    // The prompt names the target.
    EXPECT_EQ(find_node(*remote_, "remote.secret.dialog")->label, "VNC password for 127.0.0.1:" + std::to_string(port));
    type("wrong");
    key("Return");
    ASSERT_TRUE(reaches_status("Failed"));
    // After a wrong password, Retry and its confirmation must bring the prompt back.
    ASSERT_TRUE(click(connection(id) + ":connect"));
    ASSERT_TRUE(click("remote.confirmation.confirm"));
    ASSERT_TRUE(eventually([&] { return find_node(*remote_, "remote.secret.dialog").has_value(); }));
    type("Vn-81c4");
    key("Return");
    ASSERT_TRUE(reaches_status("Connected"));
    EXPECT_TRUE(eventually([&] { return drawn_image(*remote_).has_value(); }));
}

TEST_F(SessionWindowTest, DeviceWaitsForConsentThenFollowsThePointerAndShowsTheLastKey) {
    open_window({"--demo-device"});
    const ConnectionId id =
        add_profile(*remote_, "Studio", ConnectionKind::Orvi, 0, AuthMethod::DeviceIdentity, "", demo_node(0));

    connect_by_pointer(id);
    // The demo device takes a moment to consent; the page says so meanwhile.
    bool waited = false;
    ASSERT_TRUE(eventually([&] {
        const std::optional<AccessRead> status = find_node(*remote_, "remote.session.status");
        waited = waited || (status && status->description.starts_with("Waiting for consent…"));
        return status_kind(*remote_) == "Connected";
    })) << "the device never connected";
    EXPECT_TRUE(waited) << "\"Waiting for consent…\" was never shown";

    std::optional<host::Rect> drawn;
    ASSERT_TRUE(eventually([&] { return (drawn = drawn_image(*remote_)).has_value(); }))
        << "no decoded frame was drawn";
    // The demo device's frame geometry, used to find the pixel centres of its key cells.
    const host::DemoSurface geometry(640, 360);
    const QRgb lit = qRgb(250, 210, 40);
    // bright means a grey level above 200; close_to means within 50 on each channel.
    auto bright = [](QRgb c) { return qGray(c) > 200; };
    auto close_to = [](QRgb got, QRgb want) {
        return std::abs(qRed(got) - qRed(want)) < 50 && std::abs(qGreen(got) - qGreen(want)) < 50 &&
               std::abs(qBlue(got) - qBlue(want)) < 50;
    };

    // The pointer over the image: the device draws its cursor where the pointer maps to.
    const host::Point at{drawn->x0 + drawn->width() * 0.75, drawn->y0 + drawn->height() * 0.4};
    point_at(at);
    // 75% and 40% of the 640x360 frame map to (480, 144) on the device.
    const host::Point on_device{0.75 * 640, 0.4 * 360};
    QImage native;
    EXPECT_TRUE(eventually([&] {
        native = screenshot(*remote_, dir_ + "/device.png", "image");
        // Bright under the pointer and dark 40 px to its left, so the cursor is a shape and not a
        // lit frame.
        return !native.isNull() && bright(pixel_at(native, on_device)) &&
               !bright(pixel_at(native, {on_device.x - 40, on_device.y}));
    })) << "the cursor never appeared under the pointer";
    EXPECT_EQ(native.size(), QSize(640, 360)) << "the saved image is the decoded frame's own size";
    EXPECT_TRUE(eventually([&] {
        const QImage window = screenshot(*remote_, dir_ + "/window.png");
        return !window.isNull() && bright(pixel_at(window, at));
    })) << "the window does not show the cursor under the pointer";

    // "a" is key code 30: cells 1 to 4 lit, 0 and 5 dark.
    key("a");
    EXPECT_TRUE(eventually([&] {
        native = screenshot(*remote_, dir_ + "/device.png", "image");
        if (native.isNull()) return false;
        // Bit i of 30 = 0b011110 is set for i from 1 to 4, so exactly those cells must be lit.
        for (int bit = 0; bit < 6; ++bit) {
            const QRgb cell = pixel_at(native, {static_cast<double>(geometry.key_cell_center_x(bit)),
                                                static_cast<double>(geometry.key_cell_center_y())});
            if (close_to(cell, lit) != (bit >= 1 && bit <= 4)) return false;
        }
        return true;
    })) << "the device never showed the key";

    ASSERT_TRUE(click("remote.session.disconnect"));
    EXPECT_TRUE(shows_view("List"));
    // With no session open, asking for the native image must fail.
    auto none = remote_->send(R"({"cmd":"screenshot","path":")" + dir_ + R"(/none.png","source":"image"})");
    EXPECT_FALSE(none["ok"].GetBool()) << "an image saved with no session showing";
    EXPECT_NE(text_of(none, "error").find("shows no image"), std::string::npos) << text_of(none, "error");
}

}  // namespace
}  // namespace remote
