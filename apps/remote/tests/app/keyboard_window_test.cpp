// The keyboard alone in a real window on a private Xvfb display, and the first window's size on
// a small screen and at a scale factor of 2.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "control_client.h"
#include "doc/sample_data.h"
#include "host/tests/ui/x11_display.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using host::testing::find_program;
using host::testing::run_command;
using testing::RemoteProcess;

// Records a fatal failure for each of Xvfb and xdotool that find_program cannot locate, and the
// message names the package to install for it.
void require_tools() {
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(find_program(tool).empty())
            << tool << " is missing: install the Debian package " << (std::string(tool) == "Xvfb" ? "xvfb" : "xdotool");
}

// Calls `done` every 50 ms until it returns true or 20 seconds of steady-clock time have passed.
// It returns true on the first success and false at the deadline, and a slow `done` call can run
// past that deadline.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// With --sync, xdotool waits until a visible window whose name matches "Remote" exists. It may
// print several window ids, one per line, and only the first is kept; empty output gives an empty
// string, which the callers assert against.
std::string window_of_program() {
    const std::string found = run_command({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Remote"}).output;
    return found.substr(0, found.find('\n'));
}

// The window's size in device pixels, as X has it.
std::pair<int, int> window_size(const std::string& window) {
    // The result is {-1, -1} when no "Geometry: WxH" line is found, so the width check that
    // follows fails instead of reading garbage.
    const std::string geometry = run_command({"xdotool", "getwindowgeometry", window}).output;
    std::smatch m;
    if (!std::regex_search(geometry, m, std::regex(R"(Geometry: (\d+)x(\d+))"))) return {-1, -1};
    return {std::stoi(m[1]), std::stoi(m[2])};
}

// Returns an empty string when the reply has no "state" object or the field is not a string, and
// none of the view names compared in this file is empty.
std::string state_field(RemoteProcess& remote, const char* field) {
    rapidjson::Document state = remote.send(R"({"cmd":"state"})");
    if (!state.HasMember("state") || !state["state"][field].IsString()) return {};
    return state["state"][field].GetString();
}

// A reply without a "profiles" array counts as zero profiles.
std::size_t profile_count(RemoteProcess& remote) {
    rapidjson::Document reply = remote.send(R"({"cmd":"profiles"})");
    return reply.HasMember("profiles") ? reply["profiles"].Size() : 0;
}

// No --size is passed, so the program picks its own first size. Case one is a 900x560 screen at
// scale 1; case two is a 1920x1080 screen at QT_SCALE_FACTOR 2. In both, the geometry X reports in
// device pixels must fit the screen.
TEST(FirstWindowTest, TheDefaultSizeGivesWayToASmallScreenAndToAScaleOfTwo) {
    require_tools();
    struct Case {
        int screen_width, screen_height;
        const char* scale;
    };
    // The process is declared after the display and the environment settings, so at the end of
    // each iteration it is destroyed before them.
    for (const Case c : {Case{900, 560, "1"}, Case{1920, 1080, "2"}}) {
        host::testing::XvfbDisplay display(c.screen_width, c.screen_height);
        ASSERT_TRUE(display.ok()) << display.error();
        // DISPLAY and the scale factor are set before RemoteProcess starts the program, so they
        // are in place for its launch.
        testsupport::ScopedEnv x(std::string("DISPLAY"), display.name().c_str());
        testsupport::ScopedEnv scale(std::string("QT_SCALE_FACTOR"), c.scale);
        const std::string dir = testsupport::make_temp_dir("first-window");
        RemoteProcess remote(dir, {"--document", dir + "/doc.sqlite3"}, false);
        const std::string window = window_of_program();
        ASSERT_FALSE(window.empty()) << "no window named Remote";
        const auto [width, height] = window_size(window);
        EXPECT_GT(width, 0);
        EXPECT_LE(width, c.screen_width) << "at scale " << c.scale;
        EXPECT_LE(height, c.screen_height) << "at scale " << c.scale;
    }
}

TEST(KeyboardWindowTest, AddConnectDisconnectAndDeleteWithTheKeyboardAlone) {
    require_tools();
    // The display is larger than the fixed 1000x700 window, and --demo-device gives the connect
    // step something to reach.
    host::testing::XvfbDisplay display(1100, 760);
    ASSERT_TRUE(display.ok()) << display.error();
    testsupport::ScopedEnv x(std::string("DISPLAY"), display.name().c_str());
    const std::string dir = testsupport::make_temp_dir("keyboard-window");
    RemoteProcess remote(dir, {"--document", dir + "/doc.sqlite3", "--size", "1000x700", "--demo-device"}, false);
    const std::string window = window_of_program();
    ASSERT_FALSE(window.empty()) << "no window named Remote";
    // Without a window manager the keyboard follows the pointer; it rests where nothing is.
    run_command({"xdotool", "mousemove", "--window", window, "990", "690"});
    // Each name is one key chord for "xdotool key", and --delay 60 spaces the presses 60 ms apart.
    auto keys = [&](std::vector<std::string> names) {
        names.insert(names.begin(), {"xdotool", "key", "--delay", "60"});
        run_command(names);
    };
    // Waits up to 20 seconds for the program's reported "view" to equal `view`.
    auto view_is = [&](const std::string& view) {
        return eventually([&] { return state_field(remote, "view") == view; });
    };

    // Add: the name typed, the protocol chosen by arrows, the device's node typed, Enter saves.
    keys({"ctrl+n"});
    ASSERT_TRUE(view_is("NewForm"));
    run_command({"xdotool", "type", "Keyboard studio"});
    // Starting from the name field, shift+Tab moves back to the protocol choice, two Right presses
    // move the choice on, and two Tabs reach the node field.
    keys({"shift+Tab", "Right", "Right", "Tab", "Tab"});
    run_command({"xdotool", "type", demo_node(0)});
    keys({"Return"});
    ASSERT_TRUE(view_is("List")) << "Enter did not save";
    ASSERT_EQ(profile_count(remote), 1u);
    rapidjson::Document saved = remote.send(R"({"cmd":"profiles"})");
    EXPECT_EQ(std::string(saved["profiles"][0]["kind"].GetString()), "Orvi") << "the arrows chose the protocol";
    EXPECT_EQ(std::string(saved["profiles"][0]["name"].GetString()), "Keyboard studio");

    // Connect: the search shows it, Enter asks, Enter confirms.
    keys({"slash"});
    run_command({"xdotool", "type", "Keyboard"});
    keys({"Return"});
    // A pending_confirmation object in the state marks the question that the second Enter answers.
    ASSERT_TRUE(
        eventually([&] { return remote.send(R"({"cmd":"state"})")["state"]["pending_confirmation"].IsObject(); }));
    keys({"Return"});
    ASSERT_TRUE(view_is("Session"));
    // The status is not an object until a session exists, so it is checked before its kind is
    // read.
    ASSERT_TRUE(eventually([&] {
        rapidjson::Document state = remote.send(R"({"cmd":"state"})");
        return state["state"]["status"].IsObject() &&
               std::string(state["state"]["status"]["kind"].GetString()) == "Connected";
    })) << "the demo device never connected";

    // Disconnect: F6 to the header, Tab to its last button.
    keys({"F6", "Tab", "Tab", "Return"});
    ASSERT_TRUE(view_is("List")) << "the header's Disconnect was not reached";

    // Delete: the row's Edit, then the form's Delete and the dialog.
    keys({"slash"});
    keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Return"});  // Import, New, row, star, Connect, Edit
    ASSERT_TRUE(view_is("EditForm"));
    keys({"Tab", "Tab", "Return"});  // name, then host, then Delete
    ASSERT_TRUE(
        eventually([&] { return remote.send(R"({"cmd":"state"})")["state"]["pending_confirmation"].IsObject(); }));
    keys({"Return"});
    // The deletion is confirmed through the control channel's profile list reaching zero.
    EXPECT_TRUE(eventually([&] { return profile_count(remote) == 0; })) << "the profile was not deleted";
}

}  // namespace
}  // namespace remote
