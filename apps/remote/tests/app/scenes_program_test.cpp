// Review scenes through the real program: the host's --scene reaches the application, and the
// screen it asks for is what the accessibility tree shows after the first document sync.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "control_client.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::RemoteProcess;
using testing::text_of;

// Every label, description and value of the tree, one per line.
void collect_text(const rapidjson::Value& node, std::string& out) {
    if (!node.IsObject()) return;
    for (const char* member : {"label", "description", "value"})
        if (node.HasMember(member) && node[member].IsString()) out += std::string(node[member].GetString()) + "\n";
    if (node.HasMember("children") && node["children"].IsArray())
        for (const auto& child : node["children"].GetArray()) collect_text(child, out);
}

struct Case {
    const char* sample;  // ORVI_REMOTE_SAMPLE, or nothing
    const char* live;    // REMOTE_LIVE_SESSIONS, or nothing
    const char* scene;
    const char* size;
    std::size_t profiles;
    const char* view;
    const char* text;  // in the accessibility tree
};

TEST(ScenesProgramTest, TheHostHandsTheSceneOverAndTheSceneOutlivesTheFirstSync) {
    const std::string dir = testsupport::make_temp_dir("scenes");
    constexpr const char* kRefused = "Sample mode opens no live sessions: sample hosts are never contacted.";
    const Case cases[] = {
        {"1", nullptr, "session-failed", "1280x800", 8, "Session", "Connection failed: Connection refused"},
        {"1", nullptr, "confirm-ssh-trust", "1280x800", 8, "List", "SHA256:DemoFingerprintForVisualReviewOnly"},
        {"1", nullptr, "session-ssh", "1280x800", 8, "Session", kRefused},
        {"1", "1", "session-ssh", "1280x800", 8, "Session", kRefused},
        {"1", "1", "session-vnc", "1280x800", 8, "Session", kRefused},
        {"1", nullptr, "narrow-open", "700x800", 8, "List", "Close navigation"},
        {"1", nullptr, "narrow", "700x800", 8, "List", "Open navigation"},
        {nullptr, nullptr, "form", "1280x800", 0, "List", "No machines yet."},
        {"11", nullptr, "confirm-delete", "1280x800", 0, "List", "No machines yet."},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sample ? c.sample : "(absent)") + (c.live ? " live " : " ") + c.scene);
        testsupport::ScopedEnv sample("ORVI_REMOTE_SAMPLE", c.sample);
        testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", c.live);
        const std::string sub = dir + "/" + std::to_string(run++);
        ::mkdir(sub.c_str(), 0700);
        RemoteProcess remote(sub, {"--document", sub + "/doc.sqlite3", "--size", c.size, "--scene", c.scene});
        ASSERT_TRUE(remote.send(R"({"cmd":"frame","count":3})")["ok"].GetBool());

        auto profiles = remote.send(R"({"cmd":"profiles"})");
        ASSERT_TRUE(profiles["profiles"].IsArray());
        EXPECT_EQ(profiles["profiles"].Size(), c.profiles) << "the samples reach the empty document";
        auto state = remote.send(R"({"cmd":"state"})");
        EXPECT_EQ(text_of(state["state"], "view"), c.view);
        std::string tree;
        collect_text(remote.send(R"({"cmd":"a11y"})")["a11y"], tree);
        EXPECT_NE(tree.find(c.text), std::string::npos) << tree;
        // Sample hosts are never contacted, live sessions allowed or not: the pages say why instead.
        EXPECT_EQ(testing::count_threads_named(remote.pid(), "remote-ssh"), 0);
        EXPECT_EQ(testing::count_threads_named(remote.pid(), "remote-vnc"), 0);
        EXPECT_TRUE(remote.running());
    }
}

}  // namespace
}  // namespace remote
