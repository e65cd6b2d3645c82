// Two real programs with documents of their own and one sync folder: one shares the screen of
// an X server with --share, the other finds it through the folder, asks, is allowed, sees the
// screen, types on it, and is revoked. Once side by side, answered in the sharer's interface,
// once in two network namespaces joined by a virtual cable, as two machines on one network,
// answered through the control socket.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>

#include "e2e_support.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace testing;

// Starts a program with a device identity of its own.
std::unique_ptr<RemoteProcess> start(const std::string& dir, const std::string& name, std::vector<std::string> extra,
                                     const std::vector<std::string>& launcher) {
    const std::string sub = dir + "/" + name;
    ::mkdir(sub.c_str(), 0700);
    testsupport::ScopedEnv state("XDG_STATE_HOME", (sub + "/state").c_str());
    std::vector<std::string> args{"--document", sub + "/doc.sqlite3", "--sync-folder", dir + "/shared"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<RemoteProcess>(sub, args, true, launcher);
}

// Two network namespaces with one virtual cable between them and nothing else: traffic
// between the programs crosses it, and nothing leaves. Removed with the object, after the
// programs in them ended.
class TwoMachines {
public:
    TwoMachines() {
        const std::string tag = std::to_string(::getpid() % 100000);
        a_ = "rdevA" + tag;
        b_ = "rdevB" + tag;
        ok_ = run("ip netns add " + a_) && run("ip netns add " + b_) &&
              run("ip link add va" + tag + " netns " + a_ + " type veth peer name vb" + tag + " netns " + b_) &&
              run("ip -n " + a_ + " addr add 10.213.7.1/24 dev va" + tag) &&
              run("ip -n " + b_ + " addr add 10.213.7.2/24 dev vb" + tag) && run("ip -n " + a_ + " link set lo up") &&
              run("ip -n " + b_ + " link set lo up") && run("ip -n " + a_ + " link set va" + tag + " up") &&
              run("ip -n " + b_ + " link set vb" + tag + " up");
    }
    ~TwoMachines() {
        run("ip netns del " + a_);
        run("ip netns del " + b_);
    }
    bool ok() const { return ok_; }
    std::vector<std::string> on_a() const { return {"ip", "netns", "exec", a_}; }
    std::vector<std::string> on_b() const { return {"ip", "netns", "exec", b_}; }

private:
    static bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }
    std::string a_, b_;
    bool ok_ = false;
};

// How the sharer's user answers: in the program's own dialog and strip, or through the socket.
enum class Answer { Interface, ControlSocket };

bool press(RemoteProcess& remote, const std::string& id) {
    return remote.send(a11y(id, "press"))["ok"].GetBool();
}

void share_ask_see_type_revoke(const std::vector<std::string>& sharer_launcher,
                               const std::vector<std::string>& viewer_launcher, Answer answer) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    ASSERT_TRUE(have("/usr/bin/xev", "x11-utils"));
    Xvnc screen(free_port());
    ASSERT_TRUE(screen.ready()) << "Xvnc did not start";
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, screen.display()));

    const std::string dir = testsupport::make_temp_dir("device-e2e");
    ::mkdir((dir + "/shared").c_str(), 0700);
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    testsupport::ScopedEnv display("DISPLAY", screen.display().c_str());
    auto sharer = start(dir, "sharer", {"--share", "0"}, sharer_launcher);
    auto viewer = start(dir, "viewer", {}, viewer_launcher);
    const std::string sharer_id = endpoint_id(*sharer);
    const std::string viewer_id = endpoint_id(*viewer);
    ASSERT_EQ(sharer_id.size(), 64u);
    ASSERT_NE(sharer_id, viewer_id);

    // The sharer's published addresses reach the viewer through the folder.
    ASSERT_TRUE(
        eventually([&] { return viewer->send(R"({"cmd":"host"})")["host"]["sync"]["imported"].GetUint64() > 0; }));
    if (answer == Answer::Interface) {
        EXPECT_EQ(find_node(*viewer, "remote.machine.id").value_or(AccessRead{}).value, viewer_id);
        // The form offers the sharer, and only the sharer: the viewer publishes nothing.
        ASSERT_TRUE(press(*viewer, "remote.connection.new"));
        ASSERT_TRUE(press(*viewer, "remote.kind:" + std::string(widget_suffix(ConnectionKind::Orvi))));
        ASSERT_TRUE(press(*viewer, "remote.device:0"));
        EXPECT_EQ(find_node(*viewer, "remote.field:host").value_or(AccessRead{}).value, sharer_id);
        EXPECT_FALSE(find_node(*viewer, "remote.device:1"));
        ASSERT_TRUE(press(*viewer, "remote.form.cancel"));
    }
    const ConnectionId id =
        add_profile(*viewer, "Shared desk", ConnectionKind::Orvi, 0, AuthMethod::DeviceIdentity, "", sharer_id);
    auto begun = viewer->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(begun["ok"].GetBool()) << text_of(begun, "error");

    // The sharer's user is asked about the viewer's own key; nothing is shown before.
    rapidjson::Document share;
    ASSERT_TRUE(eventually([&] {
        share = sharer->send(R"({"cmd":"share"})");
        return share["share"]["viewers"].Size() == 1;
    })) << "the sharer was never asked";
    const auto& asking = share["share"]["viewers"][0];
    EXPECT_EQ(text_of(asking, "endpoint_id"), viewer_id);
    EXPECT_EQ(text_of(asking, "state"), "asking");
    const std::uint64_t viewer_number = asking["id"].GetUint64();
    EXPECT_EQ(status_kind(*viewer), "Connecting");

    const std::string number = std::to_string(viewer_number);
    if (answer == Answer::Interface) {
        std::optional<AccessRead> dialog;
        ASSERT_TRUE(eventually([&] { return (dialog = find_node(*sharer, "remote.share.dialog")).has_value(); }));
        EXPECT_EQ(dialog->label, "Share this screen with " + text_of(asking, "name") + "?");
        ASSERT_TRUE(press(*sharer, "remote.share.allow"));
    } else {
        auto allowed = sharer->send(R"({"cmd":"share-answer","id":)" + number + R"(,"allow":true})");
        ASSERT_TRUE(allowed["ok"].GetBool());
    }
    ASSERT_TRUE(eventually([&] { return status_kind(*viewer) == "Connected"; }));
    EXPECT_TRUE(eventually([&] { return surface_shows(*viewer, dir + "/viewer.png", kDisplayColour); }))
        << "the shared screen's colour never appeared on the viewer";

    // Typed until xev, which starts listening at a time of its own, reports it.
    RootKeyLog keys(screen.display(), dir + "/keys.log");
    EXPECT_TRUE(eventually([&] {
        viewer->send(R"({"cmd":"key","key":"a","code":"KeyA"})");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return keys.text().find("keycode 38 (keysym 0x61, a)") != std::string::npos;
    })) << "the key never reached the shared screen: "
        << keys.text();

    if (answer == Answer::Interface) {
        EXPECT_TRUE(eventually([&] { return find_node(*sharer, "remote.share.viewer." + number).has_value(); }))
            << "no indicator while the screen is shared";
        ASSERT_TRUE(press(*sharer, "remote.share.stop." + number));
    } else {
        auto revoked = sharer->send(R"({"cmd":"share-revoke","id":)" + number + "}");
        ASSERT_TRUE(revoked["ok"].GetBool());
    }
    EXPECT_TRUE(eventually([&] {
        auto state = viewer->send(R"({"cmd":"state"})");
        return state["state"]["status"].IsObject() &&
               text_of(state["state"]["status"], "sentence") == "Target revoked workspace control";
    })) << "the viewer never saw the revoke";
    EXPECT_TRUE(eventually([&] { return sharer->send(R"({"cmd":"share"})")["share"]["viewers"].Size() == 0; }));
}

TEST(DeviceE2E, SideBySide) {
    share_ask_see_type_revoke({}, {}, Answer::Interface);
}

TEST(DeviceE2E, AcrossTwoMachines) {
    ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root (as CI runs)";
    ASSERT_TRUE(have("/usr/bin/ip", "iproute2"));
    TwoMachines machines;
    ASSERT_TRUE(machines.ok()) << "could not make two network namespaces";
    share_ask_see_type_revoke(machines.on_a(), machines.on_b(), Answer::ControlSocket);
}

}  // namespace
}  // namespace remote
