// The real program in a real window on a private Xvfb display, driven by xdotool the way a
// person would: search by typing, mark a favourite by clicking its star, scroll with the wheel.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "control_client.h"
#include "host/tests/ui/x11_display.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using host::testing::find_program;
using host::testing::run_command;
using testing::RemoteProcess;

std::vector<std::string> row_names(const rapidjson::Value& list) {
    std::vector<std::string> names;
    for (const auto& row : list["rows"].GetArray()) names.emplace_back(row["name"].GetString());
    return names;
}

// Polls the list until `done` holds; generous, since the window draws on its own schedule.
rapidjson::Document wait_for_list(RemoteProcess& remote, const std::function<bool(const rapidjson::Value&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
        rapidjson::Document reply = remote.send(R"({"cmd":"list"})");
        if (reply.HasMember("list") && (done(reply["list"]) || std::chrono::steady_clock::now() > deadline))
            return reply;
        std::this_thread::sleep_for(50ms);
    }
}

// The labels of the list's rows in the accessibility tree, in order.
void collect_rows(const rapidjson::Value& node, std::vector<std::string>& out) {
    if (std::string(node["role"].GetString()) == "list-item") out.emplace_back(node["label"].GetString());
    for (const auto& child : node["children"].GetArray()) collect_rows(child, out);
}

std::vector<std::string> accessible_rows(RemoteProcess& remote) {
    rapidjson::Document reply = remote.send(R"({"cmd":"a11y"})");
    std::vector<std::string> rows;
    if (reply.HasMember("a11y")) collect_rows(reply["a11y"], rows);
    return rows;
}

bool favourite_in_document(RemoteProcess& remote, const std::string& id) {
    rapidjson::Document reply = remote.send(R"({"cmd":"profiles"})");
    for (const auto& p : reply["profiles"].GetArray())
        if (id == p["id"].GetString()) return p["favorite"].GetBool();
    ADD_FAILURE() << "profile " << id << " is not in the document";
    return false;
}

TEST(ListWindowTest, TypingClickingAndTheWheelReachTheList) {
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(find_program(tool).empty())
            << tool << " is missing: install the Debian package " << (std::string(tool) == "Xvfb" ? "xvfb" : "xdotool");
    host::testing::XvfbDisplay display(1024, 600);
    ASSERT_TRUE(display.ok()) << display.error();
    testsupport::ScopedEnv x(std::string("DISPLAY"), display.name().c_str());
    testsupport::ScopedEnv sample(std::string("ORVI_REMOTE_SAMPLE"), "1");
    const std::string dir = testsupport::make_temp_dir("list-window");
    RemoteProcess remote(dir, {"--document", dir + "/connections.doc", "--size", "1000x500"}, false);

    rapidjson::Document first = wait_for_list(
        remote, [](const rapidjson::Value& l) { return l["rows"].Size() == 8 && !l["rows"][0]["star"].IsNull(); });
    ASSERT_EQ(first["list"]["rows"].Size(), 8u);
    const std::string window = run_command({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Remote"}).output;
    ASSERT_FALSE(window.empty()) << "no window named Remote";
    const std::string wid = window.substr(0, window.find('\n'));
    // Without a window manager the keyboard follows the pointer; XTEST events reach Qt as real input.
    run_command({"xdotool", "mousemove", "--window", wid, "500", "20"});

    run_command({"xdotool", "type", "/lab"});
    rapidjson::Document filtered =
        wait_for_list(remote, [](const rapidjson::Value& l) { return l["rows"].Size() == 2; });
    EXPECT_EQ(std::string(filtered["list"]["search"].GetString()), "lab");
    EXPECT_EQ(row_names(filtered["list"]), (std::vector<std::string>{"Build Box", "Pi Cluster Head"}));
    EXPECT_EQ(accessible_rows(remote), (std::vector<std::string>{"Build Box", "Pi Cluster Head"}));

    // The second row's star: not a favourite in the sample set.
    const auto& row = filtered["list"]["rows"][1];
    const std::string id = row["id"].GetString();
    ASSERT_FALSE(row["favorite"].GetBool());
    const std::string sx = std::to_string(static_cast<int>(row["star"][0].GetDouble()));
    const std::string sy = std::to_string(static_cast<int>(row["star"][1].GetDouble()));
    run_command({"xdotool", "mousemove", "--window", wid, sx, sy, "click", "1"});
    run_command({"xdotool", "mousemove", "--window", wid, "500", "20"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!favourite_in_document(remote, id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(favourite_in_document(remote, id)) << "the click reached the document";

    run_command({"xdotool", "key", "Escape"});
    // The scroll range comes from the next drawing, which may follow the row count by a frame.
    rapidjson::Document all = wait_for_list(
        remote, [](const rapidjson::Value& l) { return l["rows"].Size() == 8 && l["scroll_max"].GetDouble() > 0.0; });
    ASSERT_EQ(all["list"]["rows"].Size(), 8u);
    ASSERT_GT(all["list"]["scroll_max"].GetDouble(), 0.0) << "the sample list overflows a 500-pixel window";
    run_command({"xdotool", "mousemove", "--window", wid, "500", "350", "click", "5", "click", "5"});
    rapidjson::Document scrolled =
        wait_for_list(remote, [](const rapidjson::Value& l) { return l["scroll"].GetDouble() > 0; });
    EXPECT_GT(scrolled["list"]["scroll"].GetDouble(), 0.0) << "the wheel moved the list";
}

}  // namespace
}  // namespace remote
