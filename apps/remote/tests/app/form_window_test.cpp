// The connection form in a real window on a private Xvfb display: a profile created with the
// keyboard and the pointer, seen by a second instance, edited, and deleted through its dialog.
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

// Depth-first, pre-order search of the accessibility JSON tree. It returns the first node whose
// "id" string equals `id`, or nullptr when no node in the subtree matches. Each visited node is
// read for a string "id" and a "children" array.
const rapidjson::Value* find_node(const rapidjson::Value& node, const std::string& id) {
    if (id == node["id"].GetString()) return &node;
    for (const auto& child : node["children"].GetArray())
        if (const rapidjson::Value* found = find_node(child, id)) return found;
    return nullptr;
}

// Waits until the node is in the tree with bounds, then gives its centre in window pixels.
std::optional<std::pair<std::string, std::string>> node_centre(RemoteProcess& remote, const std::string& id) {
    // Polls every 50 ms for up to 10 s and gives nullopt on timeout. A reply without "a11y", a
    // missing node and a node whose bounds are not an object all count as not drawn yet.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        rapidjson::Document reply = remote.send(R"({"cmd":"a11y"})");
        const rapidjson::Value* node = reply.HasMember("a11y") ? find_node(reply["a11y"], id) : nullptr;
        if (node && (*node)["bounds"].IsObject()) {
            const auto& b = (*node)["bounds"];
            // The centre is truncated to int and sent as strings because the values become xdotool
            // arguments. For example, x 100 and width 51 give 125.5, which becomes "125".
            return std::pair{std::to_string(static_cast<int>(b["x"].GetDouble() + b["width"].GetDouble() / 2)),
                             std::to_string(static_cast<int>(b["y"].GetDouble() + b["height"].GetDouble() / 2))};
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// The document's profiles once `done` holds for them, or after 10 s.
rapidjson::Document wait_for_profiles(RemoteProcess& remote, const std::function<bool(const rapidjson::Value&)>& done) {
    // The reply is returned with `done` still false once the deadline has passed, so callers
    // assert on it themselves. The deadline is checked only together with a reply that holds
    // "profiles".
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
        rapidjson::Document reply = remote.send(R"({"cmd":"profiles"})");
        if (reply.HasMember("profiles") && (done(reply["profiles"]) || std::chrono::steady_clock::now() > deadline))
            return reply;
        std::this_thread::sleep_for(50ms);
    }
}

// The operations the document holds, as the host reports them.
std::uint64_t document_operations(RemoteProcess& remote) {
    rapidjson::Document reply = remote.send(R"({"cmd":"host"})");
    // A reply without "host" yields 0.
    return reply.HasMember("host") ? reply["host"]["document_operations"].GetUint64() : 0;
}

// Drives a real process through X events. The pointer and keyboard go through xdotool, and state
// is read back over the control channel.
TEST(FormWindowTest, CreateEditAndDeleteWithKeyboardAndPointer) {
    // The test stops here unless both tools are on PATH.
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(find_program(tool).empty())
            << tool << " is missing: install the Debian package " << (std::string(tool) == "Xvfb" ? "xvfb" : "xdotool");
    // The 1024x700 screen leaves room for the 1000x650 window requested below.
    host::testing::XvfbDisplay display(1024, 700);
    ASSERT_TRUE(display.ok()) << display.error();
    // DISPLAY now points at the Xvfb screen, so the remote process and every xdotool call use it.
    testsupport::ScopedEnv x(std::string("DISPLAY"), display.name().c_str());
    const std::string dir = testsupport::make_temp_dir("form-window");
    const std::string document = dir + "/connections.doc";
    RemoteProcess remote(dir, {"--document", document, "--size", "1000x650"}, false);
    // `--sync` blocks until a visible window titled Remote exists. The output lists window ids one
    // per line, and only the first is used.
    const std::string window = run_command({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Remote"}).output;
    ASSERT_FALSE(window.empty()) << "no window named Remote";
    const std::string wid = window.substr(0, window.find('\n'));
    // Without a window manager the keyboard follows the pointer.
    run_command({"xdotool", "mousemove", "--window", wid, "500", "620"});
    // An ASSERT inside the lambda only returns from the lambda, so the test goes on after a
    // missing node. After each click the pointer returns to (500, 620) so the keyboard stays on
    // the window.
    auto click = [&](const std::string& id) {
        const auto at = node_centre(remote, id);
        ASSERT_TRUE(at.has_value()) << "no drawn node " << id;
        run_command({"xdotool", "mousemove", "--window", wid, at->first, at->second, "click", "1"});
        run_command({"xdotool", "mousemove", "--window", wid, "500", "620"});
    };

    // The shortcut reaches the window under the pointer, with no window manager involved.
    run_command({"xdotool", "key", "ctrl+n"});
    // The form counts as open once its save node is drawn with bounds.
    ASSERT_TRUE(node_centre(remote, "remote.form.save").has_value()) << "Control+N opens the form";
    run_command({"xdotool", "type", "Lab"});
    run_command({"xdotool", "key", "Tab"});
    run_command({"xdotool", "type", "lab.example"});
    // The form's Tab order is name, host, port. Ctrl+A selects the port's default text so the
    // typed digits replace it.
    run_command({"xdotool", "key", "Tab", "ctrl+a"});
    run_command({"xdotool", "type", "5901"});
    // The kind is switched after the port is typed; the form keeps a typed port across a kind
    // switch.
    click("remote.kind:VNC");
    run_command({"xdotool", "key", "Return"});

    // Waits until exactly one profile exists, then checks every field the keyboard and pointer
    // set.
    rapidjson::Document saved = wait_for_profiles(remote, [](const rapidjson::Value& p) { return p.Size() == 1; });
    ASSERT_EQ(saved["profiles"].Size(), 1u);
    const auto& lab = saved["profiles"][0];
    EXPECT_EQ(std::string(lab["name"].GetString()), "Lab");
    EXPECT_EQ(std::string(lab["host"].GetString()), "lab.example");
    EXPECT_EQ(lab["port"].GetUint(), 5901u);
    EXPECT_EQ(std::string(lab["kind"].GetString()), "VNC");
    // The generated id names the row's accessibility nodes used below.
    const std::string id = lab["id"].GetString();
    {
        // A second process on its own temp dir but the same document file. It is destroyed at the
        // end of the block, before the first instance edits.
        RemoteProcess second(testsupport::make_temp_dir("form-second"), {"--document", document});
        rapidjson::Document seen = second.send(R"({"cmd":"profiles"})");
        ASSERT_EQ(seen["profiles"].Size(), 1u);
        EXPECT_EQ(std::string(seen["profiles"][0]["id"].GetString()), id) << "a second instance lists it";
    }

    // Open the form through the row's edit node, as a screen reader would.
    const std::uint64_t operations_before = document_operations(remote);
    // Row control ids have the form remote.connection:<id>:<action>.
    const std::string edit = "remote.connection:" + id + ":edit";
    ASSERT_TRUE(remote.send(R"({"cmd":"a11y-action","id":")" + edit + R"(","action":"press"})")["ok"].GetBool());
    ASSERT_TRUE(node_centre(remote, "remote.form.save").has_value());
    // Two Tabs from the name field reach the port, whose text is replaced as before.
    run_command({"xdotool", "key", "Tab", "Tab", "ctrl+a"});
    run_command({"xdotool", "type", "5902"});
    run_command({"xdotool", "key", "Return"});
    // Polls for the new port specifically, because the profile count alone does not change on an
    // edit.
    rapidjson::Document edited = wait_for_profiles(
        remote, [](const rapidjson::Value& p) { return p.Size() == 1 && p[0]["port"].GetUint() == 5902; });
    ASSERT_EQ(edited["profiles"].Size(), 1u);
    EXPECT_EQ(edited["profiles"][0]["port"].GetUint(), 5902u);
    EXPECT_EQ(std::string(edited["profiles"][0]["name"].GetString()), "Lab") << "the other fields stay";
    EXPECT_EQ(std::string(edited["profiles"][0]["host"].GetString()), "lab.example");
    // Exactly one operation more shows the edit wrote only the changed field.
    EXPECT_EQ(document_operations(remote), operations_before + 1) << "the edit changed the port alone";

    // Reopens the edit form, which holds the delete control.
    ASSERT_TRUE(remote.send(R"({"cmd":"a11y-action","id":")" + edit + R"(","action":"press"})")["ok"].GetBool());
    click("remote.connection:" + id + ":delete");
    ASSERT_TRUE(node_centre(remote, "remote.confirmation.confirm").has_value()) << "the dialog opens";
    // With the dialog open, the document still lists the profile.
    EXPECT_EQ(remote.send(R"({"cmd":"profiles"})")["profiles"].Size(), 1u) << "nothing deleted before confirming";
    click("remote.confirmation.confirm");
    // Only the confirm click removes the profile; the wait is for an empty list.
    rapidjson::Document gone = wait_for_profiles(remote, [](const rapidjson::Value& p) { return p.Size() == 0; });
    EXPECT_EQ(gone["profiles"].Size(), 0u);
}

}  // namespace
}  // namespace remote
