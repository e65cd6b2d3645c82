// Two programs on two networks that reach each other only through a router, which also runs
// the rendezvous (an MQTT broker) and a TURN relay. No sync folder, so nothing is published:
// the route comes from ICE. A device nobody answers for fails with a sentence; the session
// runs over a direct pair; an offer played again is refused; with forwarding between the two
// networks dropped, the same profile runs through the relay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "actions/action_codec.h"
#include "e2e_support.h"
#include "tools/testsupport/isolated_env.h"
#include "tools/testsupport/processes.h"

namespace remote {
namespace {

using namespace testing;

const char* const kRouterViewerSide = "10.214.1.1";
const char* const kBroker = "10.214.1.1:1883";
const char* const kRelay = "10.214.1.1:3478";

bool sh(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// viewer — router — sharer, each its own network namespace; the router forwards between the
// two sides until told to drop. Removed with the object, after the processes in them ended.
class RoutedNetworks {
public:
    RoutedNetworks() {
        const std::string tag = std::to_string(::getpid() % 100000);
        viewer_ = "riceV" + tag;
        router_ = "riceR" + tag;
        sharer_ = "riceS" + tag;
        const std::string vr = "ivr" + tag, rv = "irv" + tag, sr = "isr" + tag, rs = "irs" + tag;
        ok_ = sh("ip netns add " + viewer_) && sh("ip netns add " + router_) && sh("ip netns add " + sharer_) &&
              sh("ip link add " + vr + " netns " + viewer_ + " type veth peer name " + rv + " netns " + router_) &&
              sh("ip link add " + sr + " netns " + sharer_ + " type veth peer name " + rs + " netns " + router_) &&
              sh("ip -n " + viewer_ + " addr add 10.214.1.2/24 dev " + vr) &&
              sh("ip -n " + router_ + " addr add 10.214.1.1/24 dev " + rv) &&
              sh("ip -n " + router_ + " addr add 10.214.2.1/24 dev " + rs) &&
              sh("ip -n " + sharer_ + " addr add 10.214.2.2/24 dev " + sr);
        for (const auto& [ns, link] : {std::pair{viewer_, vr}, {router_, rv}, {router_, rs}, {sharer_, sr}}) {
            ok_ = ok_ && sh("ip -n " + ns + " link set " + link + " up");
        }
        for (const std::string& ns : {viewer_, router_, sharer_}) ok_ = ok_ && sh("ip -n " + ns + " link set lo up");
        ok_ = ok_ && sh("ip -n " + viewer_ + " route add default via 10.214.1.1") &&
              sh("ip -n " + sharer_ + " route add default via 10.214.2.1") &&
              sh("ip netns exec " + router_ + " sysctl -qw net.ipv4.ip_forward=1");
    }
    ~RoutedNetworks() {
        for (const std::string& ns : {viewer_, router_, sharer_}) sh("ip netns del " + ns);
    }
    bool ok() const { return ok_; }
    // Only the router's own services stay reachable from either side.
    bool drop_forwarding() const {
        return sh("ip netns exec " + router_ + " nft add table inet icetest") &&
               sh("ip netns exec " + router_ +
                  " nft add chain inet icetest block '{ type filter hook forward priority 0; policy drop; }'");
    }
    std::vector<std::string> on(const std::string& ns) const { return {"ip", "netns", "exec", ns}; }
    const std::string& viewer_namespace() const { return viewer_; }
    std::vector<std::string> on_viewer() const { return on(viewer_); }
    std::vector<std::string> on_sharer() const { return on(sharer_); }
    std::vector<std::string> on_router() const { return on(router_); }

private:
    std::string viewer_, router_, sharer_;
    bool ok_ = false;
};

// A process of the test's own, its output in a file; ended by its pid.
class Peer {
public:
    Peer(const std::vector<std::string>& argv, const std::string& log) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            std::vector<const char*> args;
            for (const std::string& a : argv) args.push_back(a.c_str());
            args.push_back(nullptr);
            ::execvp(args[0], const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
    }
    ~Peer() {
        if (pid_ > 0) testsupport::end_process(pid_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    // Waits for a process that ends by itself; true when it exited with 0.
    bool finished_ok(std::chrono::seconds within) {
        const auto give_up = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

std::vector<std::string> joined(std::vector<std::string> launcher, const std::vector<std::string>& argv) {
    launcher.insert(launcher.end(), argv.begin(), argv.end());
    return launcher;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

rapidjson::Document host_reply(RemoteProcess& remote) {
    return remote.send(R"({"cmd":"host"})");
}

std::uint64_t refused(RemoteProcess& remote) {
    return host_reply(remote)["host"]["device"]["rendezvous"]["refused"].GetUint64();
}

// "local type/remote type" of the pair the newest route uses, "none" without one.
std::string pair_types(RemoteProcess& remote) {
    auto reply = host_reply(remote);
    const auto& pair = reply["host"]["device"]["rendezvous"]["pair"];
    if (!pair.IsObject()) return "none";
    return text_of(pair["local"], "type") + "/" + text_of(pair["remote"], "type");
}

std::string status_sentence(RemoteProcess& remote) {
    auto state = remote.send(R"({"cmd":"state"})");
    return state["state"]["status"].IsObject() ? text_of(state["state"]["status"], "sentence") : "";
}

// Starts connecting the profile as a client of the operations would; the reply to the begin.
rapidjson::Document begin_connect(RemoteProcess& viewer, const ConnectionId& id, const std::string& op) {
    rapidjson::StringBuffer payload;
    rapidjson::Writer<rapidjson::StringBuffer> w(payload);
    w.String(encode_operation(operation::Connect{id}).json.c_str());
    return viewer.send(R"({"cmd":"begin-operation","id":")" + op +
                       R"(","contract":1,"kind":"remote.operation","payload":)" + payload.GetString() + "}");
}

// Connects the profile, allows it on the sharer, waits for the screen's colour, then revokes.
// `pair` is what the viewer's route used, read while it ran.
void view_once(RemoteProcess& viewer, RemoteProcess& sharer, const ConnectionId& id, const std::string& shot,
               std::string& pair) {
    const std::string op = ConnectionId::generate().to_string();
    auto begun = begin_connect(viewer, id, op);
    ASSERT_TRUE(begun["ok"].GetBool()) << text_of(begun, "error");
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence");
    rapidjson::Document share;
    ASSERT_TRUE(eventually([&] {
        share = sharer.send(R"({"cmd":"share"})");
        return share["share"]["viewers"].Size() == 1;
    })) << "the sharer was never asked; the viewer says: "
        << status_sentence(viewer);
    const std::string number = std::to_string(share["share"]["viewers"][0]["id"].GetUint64());
    ASSERT_TRUE(sharer.send(R"({"cmd":"share-answer","id":)" + number + R"(,"allow":true})")["ok"].GetBool());
    auto outcome = poll_until_done(viewer, op);
    ASSERT_EQ(text_of(outcome, "result"), "success") << text_of(outcome, "sentence");
    EXPECT_TRUE(eventually([&] { return surface_shows(viewer, shot, kDisplayColour); }))
        << "the shared screen's colour never appeared on the viewer";
    pair = pair_types(viewer);
    ASSERT_TRUE(sharer.send(R"({"cmd":"share-revoke","id":)" + number + "}")["ok"].GetBool());
    EXPECT_TRUE(eventually([&] { return status_sentence(viewer) == "Target revoked workspace control"; }));
    EXPECT_TRUE(eventually([&] { return sharer.send(R"({"cmd":"share"})")["share"]["viewers"].Size() == 0; }));
}

TEST(IceE2E, DirectThenRelayedAndReplayRefused) {
    ASSERT_EQ(::geteuid(), 0u) << "network namespaces need root (as CI runs)";
    ASSERT_TRUE(have("/usr/bin/ip", "iproute2"));
    ASSERT_TRUE(have("/usr/sbin/nft", "nftables"));
    ASSERT_TRUE(have("/usr/bin/turnserver", "coturn"));
    ASSERT_TRUE(have("/usr/sbin/mosquitto", "mosquitto"));
    ASSERT_TRUE(have("/usr/bin/mosquitto_sub", "mosquitto-clients"));
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));

    RoutedNetworks net;
    ASSERT_TRUE(net.ok()) << "could not make the three network namespaces";
    const std::string dir = testsupport::make_temp_dir("ice-e2e");

    const std::string secret_file = dir + "/turn-secret";
    std::ofstream(secret_file) << "ice-e2e-secret\n";
    ::chmod(secret_file.c_str(), 0600);
    const std::string broker_conf = dir + "/mosquitto.conf";
    std::ofstream(broker_conf) << "listener 1883 " << kRouterViewerSide << "\nallow_anonymous true\n";
    Peer broker(joined(net.on_router(), {"mosquitto", "-c", broker_conf}), dir + "/mosquitto.log");
    Peer relay(joined(net.on_router(),
                      {"turnserver", "-n", std::string("--listening-ip=") + kRouterViewerSide,
                       std::string("--relay-ip=") + kRouterViewerSide, "-p", "3478", "--min-port=50000",
                       "--max-port=50100", "--use-auth-secret", "--static-auth-secret=ice-e2e-secret",
                       "--realm=remote.test", "--fingerprint", "--no-tls", "--no-dtls", "--no-cli",
                       "--no-multicast-peers", "--log-file=stdout", "--simple-log", "--pidfile=" + dir + "/turn.pid"}),
               dir + "/turnserver.log");

    Xvnc screen(free_port());
    ASSERT_TRUE(screen.ready()) << "Xvnc did not start";
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, screen.display()));
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    testsupport::ScopedEnv display("DISPLAY", screen.display().c_str());

    const auto start = [&](const std::string& name, std::vector<std::string> extra,
                           const std::vector<std::string>& launcher) {
        const std::string sub = dir + "/" + name;
        ::mkdir(sub.c_str(), 0700);
        testsupport::ScopedEnv state("XDG_STATE_HOME", (sub + "/state").c_str());
        std::vector<std::string> args{"--document", sub + "/doc.sqlite3", "--rendezvous", kBroker, "--turn",
                                      kRelay,       "--turn-secret-file", secret_file};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RemoteProcess>(sub, args, true, launcher);
    };
    // The broker takes a moment to listen; the programs start once it does, so the sharer has
    // subscribed before the first offer.
    ASSERT_TRUE(eventually([&] {
        return sh("ip netns exec " + net.viewer_namespace() + " mosquitto_pub -h " + kRouterViewerSide +
                  " -t probe -m x");
    })) << "the broker never listened: "
        << read_file(dir + "/mosquitto.log");
    auto sharer = start("sharer", {"--share", "0"}, net.on_sharer());
    auto viewer = start("viewer", {}, net.on_viewer());
    const std::string sharer_id = endpoint_id(*sharer);
    ASSERT_EQ(sharer_id.size(), 64u);
    EXPECT_EQ(pair_types(*viewer), "none");

    // A key nobody answers for (a valid Ed25519 point, RFC 8032's first test key): the offer
    // goes unanswered and the connection fails with a sentence.
    const std::string unknown_key = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    const ConnectionId wrong =
        add_profile(*viewer, "Wrong desk", ConnectionKind::Orvi, 0, AuthMethod::DeviceIdentity, "", unknown_key);
    const std::string op = ConnectionId::generate().to_string();
    auto begun = begin_connect(*viewer, wrong, op);
    ASSERT_TRUE(begun["ok"].GetBool()) << text_of(begun, "error");
    // Refused at once, or a failed connect at a later poll, whichever the timing takes.
    auto outcome = text_of(begun, "result") == "started" ? poll_until_done(*viewer, op) : std::move(begun);
    EXPECT_NE(text_of(outcome, "result"), "success");
    EXPECT_NE(text_of(outcome, "sentence").find("did not answer through the rendezvous"), std::string::npos)
        << text_of(outcome, "sentence");
    EXPECT_EQ(sharer->send(R"({"cmd":"share"})")["share"]["viewers"].Size(), 0u);

    // Everything addressed to the sharer, as anyone on the broker could capture it.
    const std::string captured = dir + "/offer.bin";
    Peer listener(joined(net.on_router(), {"mosquitto_sub", "-h", kRouterViewerSide, "-t",
                                           "orvi/rendezvous/" + sharer_id, "-C", "1", "-N", "-F", "%p"}),
                  captured);
    // Its subscription has nothing to report back; a second is plenty on this network.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    const ConnectionId id =
        add_profile(*viewer, "Far desk", ConnectionKind::Orvi, 0, AuthMethod::DeviceIdentity, "", sharer_id);
    std::string direct;
    view_once(*viewer, *sharer, id, dir + "/direct.png", direct);
    EXPECT_EQ(direct, "host/host");

    // The captured offer, played again within its time window, is refused and asks nobody.
    ASSERT_TRUE(listener.finished_ok(std::chrono::seconds(5))) << "no offer was captured";
    const std::uint64_t refused_before = refused(*sharer);
    ASSERT_TRUE(sh("ip netns exec " + net.viewer_namespace() + " mosquitto_pub -h " + kRouterViewerSide +
                   " -t orvi/rendezvous/" + sharer_id + " -f " + captured));
    EXPECT_TRUE(eventually([&] { return refused(*sharer) == refused_before + 1; }))
        << "the replayed offer was not refused";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(sharer->send(R"({"cmd":"share"})")["share"]["viewers"].Size(), 0u);

    // No direct path any more: the same profile runs through the relay.
    ASSERT_TRUE(net.drop_forwarding());
    std::string relayed;
    view_once(*viewer, *sharer, id, dir + "/relayed.png", relayed);
    EXPECT_NE(relayed.find("relay"), std::string::npos) << relayed << "\n" << read_file(dir + "/turnserver.log");
}

}  // namespace
}  // namespace remote
