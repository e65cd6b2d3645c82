// The real orvi-remote, started headless with a control socket and a temp document, driven the
// way a script would drive it: against a real Xvnc and a real sshd on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>
#include <thread>

#include <QImage>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "actions/action_codec.h"
#include "doc/sample_data.h"
#include "host/ui/geometry.h"
#include "host/ui/tests/x11_display.h"
#include "control_client.h"
#include "tools/ssh_test_server/sshd_process.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using testing::RemoteProcess;
using testing::text_of;
using Clock = std::chrono::steady_clock;

::testing::AssertionResult have(const char* path, const char* package) {
    if (::access(path, X_OK) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " is missing: install the Debian package " << package;
}

std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Xvnc without security on a free loopback port; ended by its pid.
class Xvnc {
public:
    explicit Xvnc(std::uint16_t port) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::dup2(fds[1], 5);
            ::close(fds[0]);
            const std::string p = std::to_string(port);
            ::execl("/usr/bin/Xvnc", "Xvnc", "-displayfd", "5", "-rfbport", p.c_str(), "-localhost", "-geometry",
                    "320x200", "-depth", "24", "-nolisten", "tcp", "-noreset", "-SecurityTypes", "None", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') display_ += c;
        ::close(fds[0]);
    }
    ~Xvnc() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return !display_.empty(); }
    std::string display() const { return ":" + display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

ConnectionId add_profile(RemoteProcess& remote, const std::string& name, ConnectionKind kind, std::uint16_t port,
                         AuthMethod auth = AuthMethod::Password, const std::string& user = "",
                         const std::string& host = "127.0.0.1") {
    const ConnectionId id = ConnectionId::generate();
    const auto encoded = encode_action(action::UpsertConnection{id, name, host, port, user, kind, auth, "e2e"});
    rapidjson::Document request(rapidjson::kObjectType);
    auto& a = request.GetAllocator();
    request.AddMember("cmd", "dispatch", a);
    request.AddMember("kind", rapidjson::Value(encoded.kind.c_str(), a), a);
    request.AddMember("payload", rapidjson::Value(encoded.json.c_str(), a), a);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    auto reply = remote.send(buffer.GetString());
    EXPECT_TRUE(reply["ok"].GetBool()) << text_of(reply, "error");
    return id;
}

std::string invoke(const std::string& resource, const std::string& action, const std::string& params = "{}") {
    return R"({"cmd":"invoke","resource":")" + resource + R"(","action":")" + action + R"(","params":)" + params + "}";
}

std::string connection(const ConnectionId& id) { return "remote.connection:" + id.to_string(); }
std::string session(const ConnectionId& id) { return "remote.session:" + id.to_string(); }

// Polls the operation until it reports something.
rapidjson::Document poll_until_done(RemoteProcess& remote, const std::string& id) {
    const auto deadline = Clock::now() + 30s;
    while (true) {
        auto reply = remote.send(R"({"cmd":"poll-operation","id":")" + id + R"("})");
        if (text_of(reply, "result") != "nothing" || Clock::now() > deadline) return reply;
        std::this_thread::sleep_for(50ms);
    }
}

std::uint64_t host_fact(RemoteProcess& remote, const char* name) {
    auto reply = remote.send(R"({"cmd":"host"})");
    return reply.HasMember("host") ? reply["host"][name].GetUint64() : ~std::uint64_t{0};
}

// Asks until `done` holds or 20 s have passed; true when it held.
template <class F>
bool eventually(F done) {
    const auto deadline = Clock::now() + 20s;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

std::string status_kind(RemoteProcess& remote) {
    auto state = remote.send(R"({"cmd":"state"})");
    return text_of(state["state"], "status") == "<null>" ? "none" : text_of(state["state"]["status"], "kind");
}

class RemoteE2E : public ::testing::Test {
protected:
    RemoteE2E()
        : dir_(testsupport::make_temp_dir("e2e")),
          live_("REMOTE_LIVE_SESSIONS", "1"),
          known_hosts_("REMOTE_SSH_KNOWN_HOSTS", (dir_ + "/known-hosts.json").c_str()) {}

    std::unique_ptr<RemoteProcess> start(const std::string& name, std::vector<std::string> extra = {}) {
        const std::string sub = dir_ + "/" + name;
        ::mkdir(sub.c_str(), 0700);
        std::vector<std::string> args{"--document", dir_ + "/doc.sqlite3"};
        args.insert(args.end(), extra.begin(), extra.end());
        return std::make_unique<RemoteProcess>(sub, args);
    }

    std::string dir_;
    testsupport::ScopedEnv live_;
    testsupport::ScopedEnv known_hosts_;
};

// The bounds of a drawn node as the accessibility tree reports them.
std::optional<host::Rect> node_bounds(RemoteProcess& remote, const std::string& id) {
    auto tree = remote.send(R"({"cmd":"a11y"})");
    std::optional<host::Rect> found;
    auto visit = [&](auto& self, const rapidjson::Value& node) -> void {
        if (!node.IsObject()) return;
        if (text_of(node, "id") == id && node["bounds"].IsObject()) {
            const auto& b = node["bounds"];
            found = host::Rect::from_size(b["x"].GetDouble(), b["y"].GetDouble(), b["width"].GetDouble(),
                                          b["height"].GetDouble());
        }
        if (node.HasMember("children") && node["children"].IsArray()) {
            for (const auto& child : node["children"].GetArray()) self(self, child);
        }
    };
    if (tree.HasMember("a11y")) visit(visit, tree["a11y"]);
    return found;
}

std::optional<host::Rect> surface_bounds(RemoteProcess& remote) { return node_bounds(remote, "remote.session.surface"); }

// True once a screenshot shows `colour` at the centre of the live surface, where the image sits
// fitted or not.
bool surface_shows(RemoteProcess& remote, const std::string& shot, QRgb colour);

constexpr QRgb kDisplayColour = 0xFF3366CC;

bool near_colour(QRgb got, QRgb want) {
    return std::abs(qRed(got) - qRed(want)) <= 3 && std::abs(qGreen(got) - qGreen(want)) <= 3 &&
           std::abs(qBlue(got) - qBlue(want)) <= 3;
}

bool surface_shows(RemoteProcess& remote, const std::string& shot, QRgb colour) {
    auto written = remote.send(R"({"cmd":"screenshot","path":")" + shot + R"("})");
    if (!written["ok"].GetBool()) return false;
    const std::optional<host::Rect> surface = surface_bounds(remote);
    const QImage image(QString::fromStdString(shot));
    if (!surface || image.isNull()) return false;
    return near_colour(image.pixel(static_cast<int>(surface->center().x), static_cast<int>(surface->center().y)), colour);
}

// xev watching the root window's keyboard events on a display, its log in a file; ended by pid.
class RootKeyLog {
public:
    RootKeyLog(const std::string& display, const std::string& path) : path_(path) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::execl("/usr/bin/xev", "xev", "-root", "-event", "keyboard", nullptr);
            ::_exit(127);
        }
    }
    ~RootKeyLog() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string text() const {
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    pid_t pid_ = -1;
    std::string path_;
};

// Runs a program to its end; true when it exited with 0.
bool run_program(const std::vector<std::string>& argv, const std::string& display) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(RemoteE2E, VncConnectAgainstXvncAndDisconnect) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    const std::uint16_t port = free_port();
    Xvnc server(port);
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, server.display()));
    auto remote = start("vnc");
    const ConnectionId id = add_profile(*remote, "Desk", ConnectionKind::Vnc, port);

    auto begun = remote->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(begun["ok"].GetBool()) << text_of(begun, "error");
    if (text_of(begun, "result") == "started") {
        auto outcome = poll_until_done(*remote, text_of(begun, "id"));
        EXPECT_EQ(text_of(outcome, "result"), "success") << text_of(outcome, "sentence");
    } else {
        EXPECT_EQ(text_of(begun, "result"), "success") << text_of(begun, "sentence");
    }
    auto state = remote->send(R"({"cmd":"state"})");
    EXPECT_EQ(text_of(state["state"], "view"), "Session");
    EXPECT_EQ(text_of(state["state"], "active_session"), id.to_string());
    EXPECT_EQ(status_kind(*remote), "Connected");

    // The display's colour appears where the view draws the image: the image is centred in the
    // surface whether fitted or not, so the surface's centre lies inside it.
    EXPECT_TRUE(eventually([&] { return surface_shows(*remote, dir_ + "/vnc.png", kDisplayColour); }))
        << "the display's colour never appeared in the drawn image";

    auto disconnected = remote->send(invoke(session(id), "disconnect"));
    EXPECT_EQ(text_of(disconnected, "result"), "success") << text_of(disconnected, "sentence");
    state = remote->send(R"({"cmd":"state"})");
    EXPECT_EQ(text_of(state["state"], "view"), "List");
    EXPECT_EQ(status_kind(*remote), "none");
    EXPECT_EQ(text_of(state["state"], "active_session"), "<null>");
}

TEST_F(RemoteE2E, VncInARealWindowConnectedByKeyboardAndDisconnectedByPointer) {
    for (const char* tool : {"Xvfb", "xdotool"})
        ASSERT_FALSE(host::testing::find_program(tool).empty())
            << tool << " is missing: install the Debian package " << (std::string(tool) == "Xvfb" ? "xvfb" : "xdotool");
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    const std::uint16_t port = free_port();
    Xvnc server(port);
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, server.display()));
    ASSERT_TRUE(have("/usr/bin/xev", "x11-utils"));
    const RootKeyLog keys(server.display(), dir_ + "/xev.log");
    host::testing::XvfbDisplay display(1024, 700);
    ASSERT_TRUE(display.ok()) << display.error();
    testsupport::ScopedEnv x(std::string("DISPLAY"), display.name().c_str());
    const std::string sub = dir_ + "/window";
    ::mkdir(sub.c_str(), 0700);
    RemoteProcess remote(sub, {"--document", dir_ + "/doc.sqlite3", "--size", "1000x650"}, false);
    const ConnectionId id = add_profile(remote, "Desk", ConnectionKind::Vnc, port);
    const std::string window =
        host::testing::run_command({"xdotool", "search", "--sync", "--onlyvisible", "--name", "Remote"}).output;
    ASSERT_FALSE(window.empty()) << "no window named Remote";
    const std::string wid = window.substr(0, window.find('\n'));
    // Without a window manager the keyboard follows the pointer.
    host::testing::run_command({"xdotool", "mousemove", "--window", wid, "500", "620"});

    // Select the row, ask to connect, confirm in the dialog.
    host::testing::run_command({"xdotool", "key", "Down"});
    ASSERT_TRUE(eventually([&] { return text_of(remote.send(R"({"cmd":"state"})")["state"], "selection") == id.to_string(); }))
        << "the arrow key selected nothing";
    host::testing::run_command({"xdotool", "key", "Return"});
    ASSERT_TRUE(eventually([&] { return node_bounds(remote, "remote.confirmation.confirm").has_value(); }))
        << "Enter asked for no confirmation";
    host::testing::run_command({"xdotool", "key", "Return"});
    ASSERT_TRUE(eventually([&] { return status_kind(remote) == "Connected"; })) << "the session never connected";
    EXPECT_TRUE(eventually([&] { return surface_shows(remote, sub + "/shot.png", kDisplayColour); }))
        << "the display's colour never appeared in the drawn image";
    // A key typed into the window, with the pointer over the image, reaches the remote display.
    host::testing::run_command({"xdotool", "key", "q"});
    EXPECT_TRUE(eventually([&] { return keys.text().find("(keysym 0x71, q)") != std::string::npos; }))
        << "the remote display saw no q; xev logged:\n" << keys.text();

    const std::optional<host::Rect> button = node_bounds(remote, "remote.session.disconnect");
    ASSERT_TRUE(button) << "no drawn Disconnect button";
    host::testing::run_command({"xdotool", "mousemove", "--window", wid, std::to_string(static_cast<int>(button->center().x)),
                                std::to_string(static_cast<int>(button->center().y)), "click", "1"});
    EXPECT_TRUE(eventually([&] { return text_of(remote.send(R"({"cmd":"state"})")["state"], "view") == "List"; }))
        << "Disconnect did not return to the list";
    EXPECT_EQ(status_kind(remote), "none");
}

TEST_F(RemoteE2E, VncConnectToAClosedPortIsRefused) {
    auto remote = start("closed");
    const ConnectionId id = add_profile(*remote, "Nobody", ConnectionKind::Vnc, free_port());
    const std::string op = ConnectionId::generate().to_string();
    const std::string connect = encode_operation(operation::Connect{id}).json;
    rapidjson::StringBuffer payload;
    rapidjson::Writer<rapidjson::StringBuffer> w(payload);
    w.String(connect.c_str());
    auto begun = remote->send(R"({"cmd":"begin-operation","id":")" + op +
                              R"(","contract":1,"kind":"remote.operation","payload":)" + payload.GetString() + "}");
    ASSERT_TRUE(begun["ok"].GetBool()) << text_of(begun, "error");
    // Whichever path the timing takes: refused at once, or a failed connect at a later poll.
    if (text_of(begun, "result") == "started") {
        auto outcome = poll_until_done(*remote, op);
        EXPECT_EQ(text_of(outcome, "result"), "failure");
        EXPECT_EQ(text_of(outcome, "code"), "remote.connect_failed");
        EXPECT_NE(text_of(outcome, "sentence").find("Connection refused"), std::string::npos) << text_of(outcome, "sentence");
    } else {
        EXPECT_EQ(text_of(begun, "result"), "refused");
        EXPECT_NE(text_of(begun, "sentence").find("Connection refused"), std::string::npos) << text_of(begun, "sentence");
    }
    EXPECT_EQ(status_kind(*remote), "Failed");
}

TEST_F(RemoteE2E, SshNeedsTrustThenRunsACommand) {
    ASSERT_TRUE(have("/usr/sbin/sshd", "openssh-server"));
    const std::string key = testsupport::make_ssh_key(dir_, "id_ed25519", "ed25519");
    ::mkdir((dir_ + "/sshd").c_str(), 0700);
    testsupport::SshdProcess sshd(dir_ + "/sshd", {"ed25519"}, {key + ".pub"});
    testsupport::ScopedEnv key_env("REMOTE_SSH_KEY", key.c_str());
    auto remote = start("ssh");
    const ConnectionId id = add_profile(*remote, "Shell", ConnectionKind::Ssh, sshd.port(), AuthMethod::PublicKey,
                                        std::getenv("USER") ? std::getenv("USER") : "root");

    auto begun = remote->send(invoke(connection(id), "connect"));
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence");
    auto refused = poll_until_done(*remote, text_of(begun, "id"));
    EXPECT_EQ(text_of(refused, "code"), "remote.connect_failed");
    EXPECT_NE(text_of(refused, "sentence").find("needs explicit trust"), std::string::npos) << text_of(refused, "sentence");

    auto resources = remote->send(R"({"cmd":"resources"})");
    const auto& children = resources["resources"]["children"];
    ASSERT_EQ(children.Size(), 2u);
    EXPECT_EQ(text_of(children[1], "id"), session(id));
    auto trusted = remote->send(invoke(session(id), "trust-host-key"));
    EXPECT_EQ(text_of(trusted, "result"), "success") << text_of(trusted, "sentence") << text_of(trusted, "error");

    const auto deadline = Clock::now() + 30s;
    while (status_kind(*remote) == "Connecting" && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(status_kind(*remote), "Connected") << sshd.log();

    auto sent = remote->send(invoke(session(id), "send-text", R"({"text":"echo marker-$((6*7))\n"})"));
    ASSERT_EQ(text_of(sent, "result"), "started") << text_of(sent, "sentence");
    auto delivered = poll_until_done(*remote, text_of(sent, "id"));
    EXPECT_EQ(text_of(delivered, "result"), "success") << text_of(delivered, "sentence");

    bool seen = false;
    while (!seen && Clock::now() < deadline + 30s) {
        auto terminal = remote->send(R"({"cmd":"terminal"})");
        for (const auto& row : terminal["terminal"]["rows"].GetArray())
            seen = seen || std::string(row.GetString()).find("marker-42") != std::string::npos;
        if (!seen) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(seen) << "the command's output never reached the terminal rows";
}

TEST_F(RemoteE2E, ASecondInstanceSeesTheProfilesAndMalformedInputNeverEndsTheProgram) {
    auto first = start("first");
    const ConnectionId id = add_profile(*first, "Shared", ConnectionKind::Vnc, 5900);
    auto second = start("second");
    auto profiles = second->send(R"({"cmd":"profiles"})");
    ASSERT_TRUE(profiles["profiles"].IsArray());
    ASSERT_EQ(profiles["profiles"].Size(), 1u);
    EXPECT_EQ(text_of(profiles["profiles"][0], "id"), id.to_string());
    EXPECT_EQ(text_of(profiles["profiles"][0], "name"), "Shared");

    // An edit in the second reaches the first through the shared file.
    second->send(invoke(connection(id), "rename", R"({"value":"Renamed"})"));
    const auto deadline = Clock::now() + 10s;
    std::string name;
    while (Clock::now() < deadline) {
        auto state = first->send(R"({"cmd":"resources"})");
        name = text_of(state["resources"]["children"][0], "label");
        if (name == "Renamed") break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(name, "Renamed");

    const std::vector<std::string> malformed = {
        "not json at all",
        "{\"cmd\":",
        "[]",
        "{\"cmd\":\"no-such-command\"}",
        "{\"cmd\":\"dispatch\",\"kind\":\"remote.action\",\"payload\":\"{\\\"Nope\\\":1}\"}",
        "{\"cmd\":\"dispatch\",\"kind\":\"other.kind\",\"payload\":\"{}\"}",
        "{\"cmd\":\"run-operation\",\"contract\":1,\"kind\":\"remote.operation\",\"payload\":\"{]\"}",
        "{\"cmd\":\"begin-operation\",\"id\":\"x\",\"contract\":1,\"kind\":\"remote.operation\",\"payload\":\"{}\"}",
        "{\"cmd\":\"invoke\",\"resource\":\"remote.connections\",\"action\":\"explode\"}",
        std::string(2 << 20, 'x'),
        std::string(300000, '['),
        std::string("{\"cmd\":\"state\"}\xc3\x28"),
    };
    for (const auto& line : malformed) {
        auto reply = first->send(line);
        ASSERT_TRUE(reply.IsObject()) << line.substr(0, 60);
        if (line.find("run-operation") != std::string::npos) {
            EXPECT_EQ(text_of(reply, "result"), "failure") << "a bad payload is the operation's failure";
        } else {
            EXPECT_FALSE(reply["ok"].GetBool()) << line.substr(0, 60);
            EXPECT_NE(text_of(reply, "error"), "<absent>");
        }
    }
    EXPECT_TRUE(first->running());
    auto frames = first->send(R"({"cmd":"frame","count":3})");
    EXPECT_EQ(frames["frames"].GetUint64() >= 3, true);
    auto state = first->send(R"({"cmd":"state"})");
    EXPECT_EQ(text_of(state["state"], "view"), "List");
}

TEST_F(RemoteE2E, DeviceSessionThroughTheDemoDevice) {
    auto remote = start("device", {"--demo-device"});
    const ConnectionId id =
        add_profile(*remote, "Studio", ConnectionKind::Orvi, 0, AuthMethod::DeviceIdentity, "", demo_node(0));
    const pid_t pid = remote->pid();
    // "remote-orvi-decode" as the kernel keeps it: the first 15 bytes.
    const std::string decode_thread = "remote-orvi-dec";
    EXPECT_EQ(testing::count_threads_named(pid, decode_thread), 0);

    auto begun = remote->send(invoke(connection(id), "connect"));
    // Started: the session was Connecting, as the demo device asks for consent first. The view
    // shows the waiting page then, which has no live surface yet.
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence") << text_of(begun, "error");
    EXPECT_EQ(status_kind(*remote), "Connecting");
    EXPECT_EQ(text_of(remote->send(R"({"cmd":"state"})")["state"], "view"), "Session");
    EXPECT_FALSE(surface_bounds(*remote)) << "a surface while waiting for consent";
    EXPECT_EQ(host_fact(*remote, "open_routes"), 1u);
    EXPECT_EQ(testing::count_threads_named(pid, decode_thread), 1);
    auto outcome = poll_until_done(*remote, text_of(begun, "id"));
    EXPECT_EQ(text_of(outcome, "result"), "success") << text_of(outcome, "sentence");
    EXPECT_EQ(status_kind(*remote), "Connected");

    // Frames of the surface's size are decoded and keep coming while the session lives.
    std::uint64_t first_count = 0;
    ASSERT_TRUE(eventually([&] {
        auto state = remote->send(R"({"cmd":"state"})");
        if (!state["state"]["device_frame"].IsObject()) return false;
        EXPECT_EQ(state["state"]["device_frame"]["width"].GetUint(), 640u);
        EXPECT_EQ(state["state"]["device_frame"]["height"].GetUint(), 360u);
        first_count = state["state"]["device_frames"].GetUint64();
        return first_count > 0;
    })) << "no decoded frame arrived";
    EXPECT_TRUE(eventually([&] {
        return remote->send(R"({"cmd":"state"})")["state"]["device_frames"].GetUint64() > first_count;
    })) << "the frame count stopped at " << first_count;

    // The decoded surface is drawn, and its cursor square follows the pointer over the image.
    const std::optional<host::Rect> surface = surface_bounds(*remote);
    ASSERT_TRUE(surface);
    const host::Point at{surface->center().x + 100, surface->center().y + 60};
    auto moved = remote->send(R"({"cmd":"pointer","x":)" + std::to_string(at.x) + R"(,"y":)" +
                              std::to_string(at.y) + "}");
    ASSERT_TRUE(moved["ok"].GetBool()) << text_of(moved, "error");
    const std::string shot = dir_ + "/device.png";
    EXPECT_TRUE(eventually([&] {
        if (!remote->send(R"({"cmd":"screenshot","path":")" + shot + R"("})")["ok"].GetBool()) return false;
        const QImage image(QString::fromStdString(shot));
        if (image.isNull()) return false;
        const QRgb under = image.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
        const QRgb away = image.pixel(static_cast<int>(at.x) - 80, static_cast<int>(at.y));
        return qGray(under) > 200 && qGray(away) < 100;
    })) << "the cursor square never appeared under the pointer";

    auto disconnected = remote->send(invoke(session(id), "disconnect"));
    EXPECT_EQ(text_of(disconnected, "result"), "success") << text_of(disconnected, "sentence");
    auto state = remote->send(R"({"cmd":"state"})");
    EXPECT_EQ(text_of(state["state"], "view"), "List");
    EXPECT_TRUE(state["state"]["device_frame"].IsNull());
    EXPECT_TRUE(eventually([&] { return host_fact(*remote, "open_routes") == 0; })) << "the route stayed open";
    EXPECT_TRUE(eventually([&] { return testing::count_threads_named(pid, decode_thread) == 0; }))
        << "the decode thread outlived its session";
    EXPECT_TRUE(remote->running());
}

// Width and height from a PNG file's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() != sizeof header || std::memcmp(header + 1, "PNG", 3) != 0) return {0, 0};
    auto be32 = [&](int at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | header[at + 3];
    };
    return {be32(16), be32(20)};
}

std::string a11y(const std::string& id, const std::string& action, const std::string& text = "") {
    std::string line = R"({"cmd":"a11y-action","id":")" + id + R"(","action":")" + action + "\"";
    if (!text.empty()) line += R"(,"text":")" + text + "\"";
    return line + "}";
}

TEST_F(RemoteE2E, TheFormSavesAProfileAndTheDialogDeletesIt) {
    auto remote = start("form");
    auto opened = remote->send(invoke("remote.connections", "new"));
    ASSERT_EQ(text_of(opened, "result"), "success") << text_of(opened, "sentence");
    for (const auto& [field, text] : std::vector<std::pair<std::string, std::string>>{
             {"name", "Lab"}, {"host", "lab.example"}, {"port", "2201x"}, {"user", "ops"}}) {
        auto set = remote->send(a11y("remote.field:" + field, "set-text", text));
        ASSERT_TRUE(set["ok"].GetBool()) << field << ": " << text_of(set, "error");
    }
    auto saved = remote->send(a11y("remote.form.save", "press"));
    ASSERT_TRUE(saved["ok"].GetBool()) << text_of(saved, "error");

    auto profiles = remote->send(R"({"cmd":"profiles"})");
    ASSERT_EQ(profiles["profiles"].Size(), 1u);
    const auto& lab = profiles["profiles"][0];
    EXPECT_EQ(text_of(lab, "name"), "Lab");
    EXPECT_EQ(text_of(lab, "host"), "lab.example");
    EXPECT_EQ(lab["port"].GetUint(), 2201u) << "the port keeps its digits only";
    EXPECT_EQ(text_of(lab, "user"), "ops");
    const std::string id = text_of(lab, "id");

    auto editing = remote->send(invoke("remote.connection:" + id, "open"));
    ASSERT_EQ(text_of(editing, "result"), "success") << text_of(editing, "sentence");
    auto asked = remote->send(a11y("remote.connection:" + id + ":delete", "press"));
    ASSERT_TRUE(asked["ok"].GetBool()) << text_of(asked, "error");
    auto blocked = remote->send(a11y("remote.nav.list", "press"));
    EXPECT_FALSE(blocked["ok"].GetBool()) << "the dialog gates every other node";
    EXPECT_EQ(remote->send(R"({"cmd":"profiles"})")["profiles"].Size(), 1u) << "nothing deleted before confirming";
    auto confirmed = remote->send(a11y("remote.confirmation.confirm", "press"));
    ASSERT_TRUE(confirmed["ok"].GetBool()) << text_of(confirmed, "error");
    EXPECT_EQ(remote->send(R"({"cmd":"profiles"})")["profiles"].Size(), 0u);
}

TEST_F(RemoteE2E, AnIdleProgramDrawsNothingAndTheWindowIsScriptable) {
    auto remote = start("idle", {"--size", "400x300"});
    // Let start-up finish its first frame, then watch.
    remote->send(R"({"cmd":"frame"})");
    const std::uint64_t before = host_fact(*remote, "frames");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(host_fact(*remote, "frames"), before) << "an idle program drew frames";
    EXPECT_EQ(host_fact(*remote, "open_routes"), 0u);

    const std::string shot = dir_ + "/shot.png";
    auto written = remote->send(R"({"cmd":"screenshot","path":")" + shot + R"("})");
    ASSERT_TRUE(written["ok"].GetBool()) << text_of(written, "error");
    EXPECT_EQ(written["width"].GetInt(), 400);
    EXPECT_EQ(png_size(shot), (std::pair<std::uint32_t, std::uint32_t>{400, 300}));
    auto unwritable = remote->send(R"({"cmd":"screenshot","path":")" + dir_ + R"(/missing/dir/shot.png"})");
    EXPECT_FALSE(unwritable["ok"].GetBool());

    auto tree = remote->send(R"({"cmd":"a11y"})");
    ASSERT_TRUE(tree["a11y"].IsObject());
    EXPECT_EQ(text_of(tree["a11y"], "id"), "remote");
    EXPECT_TRUE(tree["a11y"]["children"].IsArray());
    auto unknown = remote->send(R"({"cmd":"a11y-action","id":"remote.nowhere","action":"press"})");
    EXPECT_FALSE(unknown["ok"].GetBool());
    EXPECT_NE(text_of(unknown, "error").find("no accessibility node"), std::string::npos);

    for (const char* line : {R"({"cmd":"key","key":"Tab","code":"Tab"})", R"({"cmd":"pointer","x":10,"y":10})",
                             R"({"cmd":"wheel","x":10,"y":10,"dy":1})"}) {
        auto reply = remote->send(line);
        EXPECT_TRUE(reply["ok"].GetBool()) << line << ": " << text_of(reply, "error");
        EXPECT_TRUE(reply["handled"].IsBool()) << line;
    }
    EXPECT_TRUE(remote->running());
}

}  // namespace
}  // namespace remote
