// The real orvi-remote, started headless with a control socket and a temp document, driven the
// way a script would drive it: against a real Xvnc and a real sshd on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <QImage>

#include "actions/action_codec.h"
#include "doc/sample_data.h"
#include "e2e_support.h"
#include "tools/rfbtest/scripted_rfb_server.h"
#include "tools/rfbtest/wire_builder.h"
#include "tools/ssh_test_server/sshd_process.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Clock = std::chrono::steady_clock;

// Fixture giving each test its own temporary directory, with REMOTE_LIVE_SESSIONS set to 1 and
// REMOTE_SSH_KNOWN_HOSTS pointing at a file inside that directory. Host-key trust therefore starts
// from a file of this test's own.
class RemoteE2E : public ::testing::Test {
protected:
    // Members are initialised in declaration order, and dir_ is declared first, so known_hosts_
    // can already build its path from dir_.
    RemoteE2E()
        : dir_(testsupport::make_temp_dir("e2e")),
          live_("REMOTE_LIVE_SESSIONS", "1"),
          known_hosts_("REMOTE_SSH_KNOWN_HOSTS", (dir_ + "/known-hosts.json").c_str()) {}

    // Each instance gets its own subdirectory by name, but all share dir_/doc.sqlite3. That shared
    // file is how two instances in one test see the same profiles. Extra arguments follow
    // --document.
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

// Reads one numeric fact of the host reply, such as frames or open_routes. When host is missing it
// returns the all-ones uint64, so a failed read cannot pass for a small count like 0 or 1.
std::uint64_t host_fact(RemoteProcess& remote, const char* name) {
    auto reply = remote.send(R"({"cmd":"host"})");
    return reply.HasMember("host") ? reply["host"][name].GetUint64() : ~std::uint64_t{0};
}

TEST_F(RemoteE2E, VncConnectAgainstXvncAndDisconnect) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    const std::uint16_t port = free_port();
    Xvnc server(port);
    ASSERT_TRUE(server.ready()) << "Xvnc did not start";
    // Paints the Xvnc root window #3366cc, the RGB part of kDisplayColour, so the colour check has
    // a known target.
    ASSERT_TRUE(run_program({"/usr/bin/xsetroot", "-solid", "#3366cc"}, server.display()));
    auto remote = start("vnc");
    const ConnectionId id = add_profile(*remote, "Desk", ConnectionKind::Vnc, port);

    auto begun = remote->send(invoke(connection(id), "connect"));
    ASSERT_TRUE(begun["ok"].GetBool()) << text_of(begun, "error");
    // A connect may complete at once with success, or start an operation that is polled by its id;
    // both paths are accepted.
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
    // On loopback the client keeps asking for lossless ZRLE, and the state says what came.
    state = remote->send(R"({"cmd":"state"})");
    // vnc_encoding is an object while a VNC session is live and null after it ends.
    const auto& encoding = state["state"]["vnc_encoding"];
    ASSERT_TRUE(encoding.IsObject());
    EXPECT_EQ(text_of(encoding, "plan"), "zrle");
    // At least one rectangle arrived as ZRLE or Tight, and none arrived as Tight JPEG, which is
    // lossy.
    EXPECT_GT(encoding["rectangles"]["zrle"].GetUint64() + encoding["rectangles"]["tight"].GetUint64(), 0u);
    EXPECT_EQ(encoding["rectangles"]["tight_jpeg"].GetUint64(), 0u);

    // Disconnecting returns the view to List and clears the session, its status and the encoding
    // stats.
    auto disconnected = remote->send(invoke(session(id), "disconnect"));
    EXPECT_EQ(text_of(disconnected, "result"), "success") << text_of(disconnected, "sentence");
    state = remote->send(R"({"cmd":"state"})");
    EXPECT_EQ(text_of(state["state"], "view"), "List");
    EXPECT_EQ(status_kind(*remote), "none");
    EXPECT_EQ(text_of(state["state"], "active_session"), "<null>");
    EXPECT_TRUE(state["state"]["vnc_encoding"].IsNull());
}

TEST_F(RemoteE2E, VncConnectToAClosedPortIsRefused) {
    auto remote = start("closed");
    // free_port hands back a port nothing listens on, so the connection is refused.
    const ConnectionId id = add_profile(*remote, "Nobody", ConnectionKind::Vnc, free_port());
    // The test picks the operation id itself, a fresh ConnectionId string, so it can poll that id
    // later.
    const std::string op = ConnectionId::generate().to_string();
    const std::string connect = encode_operation(operation::Connect{id}).json;
    // The Writer emits the encoded operation as one JSON string value, quoted and escaped, which
    // is the form the payload field takes.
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
        EXPECT_NE(text_of(outcome, "sentence").find("Connection refused"), std::string::npos)
            << text_of(outcome, "sentence");
    } else {
        EXPECT_EQ(text_of(begun, "result"), "refused");
        EXPECT_NE(text_of(begun, "sentence").find("Connection refused"), std::string::npos)
            << text_of(begun, "sentence");
    }
    // Either path leaves the session in the Failed status.
    EXPECT_EQ(status_kind(*remote), "Failed");
}

TEST_F(RemoteE2E, SshNeedsTrustThenRunsACommand) {
    ASSERT_TRUE(have("/usr/sbin/sshd", "openssh-server"));
    // A fresh ed25519 key pair: the public half is given to sshd and the private half to the
    // program through REMOTE_SSH_KEY.
    const std::string key = testsupport::make_ssh_key(dir_, "id_ed25519", "ed25519");
    ::mkdir((dir_ + "/sshd").c_str(), 0700);
    testsupport::SshdProcess sshd(dir_ + "/sshd", {"ed25519"}, {key + ".pub"});
    testsupport::ScopedEnv key_env("REMOTE_SSH_KEY", key.c_str());
    auto remote = start("ssh");
    // Connects as the current user, or root when USER is unset, since sshd accepts the key for
    // that account.
    const ConnectionId id = add_profile(*remote, "Shell", ConnectionKind::Ssh, sshd.port(), AuthMethod::PublicKey,
                                        std::getenv("USER") ? std::getenv("USER") : "root");

    auto begun = remote->send(invoke(connection(id), "connect"));
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence");
    // The first attempt fails because the server's host key is not yet in the test's known-hosts
    // file.
    auto refused = poll_until_done(*remote, text_of(begun, "id"));
    EXPECT_EQ(text_of(refused, "code"), "remote.connect_failed");
    EXPECT_NE(text_of(refused, "sentence").find("needs explicit trust"), std::string::npos)
        << text_of(refused, "sentence");

    auto resources = remote->send(R"({"cmd":"resources"})");
    const auto& children = resources["resources"]["children"];
    // After the failed connect the session resource still exists as the second child, which lets
    // trust-host-key be invoked on it.
    ASSERT_EQ(children.Size(), 2u);
    EXPECT_EQ(text_of(children[1], "id"), session(id));
    auto trusted = remote->send(invoke(session(id), "trust-host-key"));
    EXPECT_EQ(text_of(trusted, "result"), "success") << text_of(trusted, "sentence") << text_of(trusted, "error");

    // Waits while the status is Connecting. This deadline is reused below, giving the output loop
    // up to 30 s more.
    const auto deadline = Clock::now() + 30s;
    while (status_kind(*remote) == "Connecting" && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(status_kind(*remote), "Connected") << sshd.log();

    // The remote shell expands $((6*7)) to 42, so "marker-42" appears only in the command's output
    // and never in the echoed input line.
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

    // An idle terminal draws nothing; output that arrives later wakes the program and is drawn.
    std::this_thread::sleep_for(500ms);
    const std::uint64_t idle = host_fact(*remote, "frames");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(host_fact(*remote, "frames"), idle) << "an idle terminal drew frames";
    // "sleep 1" makes the output arrive after the send has finished, so any new frame comes from
    // arriving output rather than from typing.
    auto later = remote->send(invoke(session(id), "send-text", R"({"text":"sleep 1; echo later-$((6*7))\n"})"));
    ASSERT_EQ(text_of(later, "result"), "started") << text_of(later, "sentence");
    poll_until_done(*remote, text_of(later, "id"));
    // Counted after the send operation completes, so only later frames raise it.
    const std::uint64_t typed = host_fact(*remote, "frames");
    EXPECT_TRUE(eventually([&] { return host_fact(*remote, "frames") > typed; }))
        << "output arriving a second later drew no frame";
}

// A still desktop draws nothing once its picture is drawn, an empty update draws nothing
// either, and new pixels draw a frame: the session wakes the program, nothing polls it.
TEST_F(RemoteE2E, AnIdleVncSessionDrawsOnlyWhenItsPictureChanges) {
    constexpr std::uint16_t kWidth = 64, kHeight = 48;
    // Builds one full-screen RFB FramebufferUpdate (message type 0) holding a single Raw rectangle
    // (encoding 0) of 64 × 48 = 3072 pixels, all the same colour.
    auto picture = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        rfbtest::Wire wire;
        wire.u8(0).update(1).rect(0, 0, kWidth, kHeight, 0);
        for (int i = 0; i < kWidth * kHeight; ++i) wire.pixel(r, g, b);
        return wire.bytes;
    };
    // Three scripted updates in order: the kDisplayColour picture, an update with no rectangles,
    // and a red 0xCC3333 picture.
    const std::vector<std::vector<std::uint8_t>> updates = {
        picture(0x33, 0x66, 0xCC), rfbtest::Wire().u8(0).update(0).bytes, picture(0xCC, 0x33, 0x33)};
    // Gate shared with the server thread: update i is sent only once allowed exceeds i, so the
    // test releases the updates one step at a time.
    std::atomic<std::size_t> allowed{1};  // updates the server may send so far
    std::atomic<std::size_t> sent{0};
    rfbtest::ScriptedRfbServer server([&](rfbtest::ServerConnection& connection) {
        if (!connection.accept_handshake(kWidth, kHeight)) return;
        // The server's own deadline ends the script if the gate is never opened.
        const auto deadline = Clock::now() + 120s;
        for (std::size_t i = 0; i < updates.size(); ++i) {
            while (allowed.load() <= i) {
                if (Clock::now() > deadline) return;
                std::this_thread::sleep_for(10ms);
            }
            if (!connection.send(updates[i])) return;
            // Tells the test how many updates have gone out, so it can wait until the empty update
            // has really been sent.
            sent = i + 1;
        }
        connection.wait_closed(120s);
    });
    // However the test ends, the server's script runs out before the server is waited for.
    struct Release {
        std::atomic<std::size_t>& allowed;
        ~Release() { allowed = std::numeric_limits<std::size_t>::max(); }
    } release{allowed};
    auto remote = start("idle-vnc");
    const ConnectionId id = add_profile(*remote, "Still", ConnectionKind::Vnc, server.port());
    auto begun = remote->send(invoke(connection(id), "connect"));
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence");
    auto outcome = poll_until_done(*remote, text_of(begun, "id"));
    ASSERT_EQ(text_of(outcome, "result"), "success") << text_of(outcome, "sentence");
    ASSERT_TRUE(eventually([&] { return surface_shows(*remote, dir_ + "/first.png", kDisplayColour); }))
        << "the first picture was never drawn";

    // After the first picture is drawn, a settle period and then 2 s with an unchanged frame
    // count.
    std::this_thread::sleep_for(500ms);
    const std::uint64_t drawn = host_fact(*remote, "frames");
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(host_fact(*remote, "frames"), drawn) << "an idle session view drew frames";

    // Releases only the empty update, waits until it is sent, then allows a second for any frame
    // it might cause.
    allowed = 2;
    ASSERT_TRUE(eventually([&] { return sent.load() == 2; }));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(host_fact(*remote, "frames"), drawn) << "an empty update drew a frame";

    // Releases the red picture, which must raise the frame count and show up at the surface's
    // centre.
    allowed = 3;
    EXPECT_TRUE(eventually([&] { return host_fact(*remote, "frames") > drawn; })) << "new pixels drew no frame";
    EXPECT_TRUE(surface_shows(*remote, dir_ + "/second.png", 0xFFCC3333)) << "the new picture is not the one drawn";
}

TEST_F(RemoteE2E, ASecondInstanceSeesTheProfilesAndMalformedInputNeverEndsTheProgram) {
    auto first = start("first");
    // Port 5900 is never connected to here; only the stored profile matters.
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

    // Each line is malformed in a different way: not JSON, truncated, a non-object, an unknown
    // command, a bad action payload, an unknown kind, an unparsable operation payload, an empty
    // operation payload, an unknown action, a 2 << 20 = 2,097,152-byte line, 300000 nested
    // brackets, and a valid object followed by invalid UTF-8 (0xC3 then 0x28).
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
        // run-operation reports its problem as the operation's result, not as a failed request.
        if (line.find("run-operation") != std::string::npos) {
            EXPECT_EQ(text_of(reply, "result"), "failure") << "a bad payload is the operation's failure";
        } else {
            EXPECT_FALSE(reply["ok"].GetBool()) << line.substr(0, 60);
            // text_of gives "<absent>" for a missing key, so this requires an error message to be
            // present.
            EXPECT_NE(text_of(reply, "error"), "<absent>");
        }
    }
    EXPECT_TRUE(first->running());
    // Asking for three frames after the malformed input shows the program still draws.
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
    // The decode thread's name is checked against the 15-byte truncated form; no such thread
    // exists before connecting.
    EXPECT_EQ(testing::count_threads_named(pid, decode_thread), 0);

    auto begun = remote->send(invoke(connection(id), "connect"));
    // Started: the session was Connecting, as the demo device asks for consent first. The view
    // shows the waiting page then, which has no live surface yet.
    ASSERT_EQ(text_of(begun, "result"), "started") << text_of(begun, "sentence") << text_of(begun, "error");
    EXPECT_EQ(status_kind(*remote), "Connecting");
    EXPECT_EQ(text_of(remote->send(R"({"cmd":"state"})")["state"], "view"), "Session");
    EXPECT_FALSE(surface_bounds(*remote)) << "a surface while waiting for consent";
    // One route is already open while consent is pending, and the decode thread has started.
    EXPECT_EQ(host_fact(*remote, "open_routes"), 1u);
    EXPECT_EQ(testing::count_threads_named(pid, decode_thread), 1);
    auto outcome = poll_until_done(*remote, text_of(begun, "id"));
    EXPECT_EQ(text_of(outcome, "result"), "success") << text_of(outcome, "sentence");
    EXPECT_EQ(status_kind(*remote), "Connected");

    // Frames of the surface's size are decoded and keep coming while the session lives.
    std::uint64_t first_count = 0;
    // The first decoded frame must be 640 × 360, and its running count is kept for the next check.
    ASSERT_TRUE(eventually([&] {
        auto state = remote->send(R"({"cmd":"state"})");
        if (!state["state"]["device_frame"].IsObject()) return false;
        EXPECT_EQ(state["state"]["device_frame"]["width"].GetUint(), 640u);
        EXPECT_EQ(state["state"]["device_frame"]["height"].GetUint(), 360u);
        first_count = state["state"]["device_frames"].GetUint64();
        return first_count > 0;
    })) << "no decoded frame arrived";
    // The count must keep rising, so frames continue to arrive after the first.
    EXPECT_TRUE(eventually([&] {
        return remote->send(R"({"cmd":"state"})")["state"]["device_frames"].GetUint64() > first_count;
    })) << "the frame count stopped at "
        << first_count;

    // The decoded surface is drawn, and its cursor square follows the pointer over the image.
    const std::optional<host::Rect> surface = surface_bounds(*remote);
    ASSERT_TRUE(surface);
    // A point inside the image, 100 px right of and 60 px below the surface centre.
    const host::Point at{surface->center().x + 100, surface->center().y + 60};
    auto moved =
        remote->send(R"({"cmd":"pointer","x":)" + std::to_string(at.x) + R"(,"y":)" + std::to_string(at.y) + "}");
    ASSERT_TRUE(moved["ok"].GetBool()) << text_of(moved, "error");
    const std::string shot = dir_ + "/device.png";
    EXPECT_TRUE(eventually([&] {
        if (!remote->send(R"({"cmd":"screenshot","path":")" + shot + R"("})")["ok"].GetBool()) return false;
        const QImage image(QString::fromStdString(shot));
        if (image.isNull()) return false;
        const QRgb under = image.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
        // The pixel under the pointer must be light (gray above 200) and one 80 px to its left
        // dark (below 100), so only the cursor square lights that spot.
        const QRgb away = image.pixel(static_cast<int>(at.x) - 80, static_cast<int>(at.y));
        return qGray(under) > 200 && qGray(away) < 100;
    })) << "the cursor square never appeared under the pointer";

    auto disconnected = remote->send(invoke(session(id), "disconnect"));
    EXPECT_EQ(text_of(disconnected, "result"), "success") << text_of(disconnected, "sentence");
    auto state = remote->send(R"({"cmd":"state"})");
    EXPECT_EQ(text_of(state["state"], "view"), "List");
    EXPECT_TRUE(state["state"]["device_frame"].IsNull());
    // Both the route and the decode thread must be gone after disconnecting, and the program must
    // still be running.
    EXPECT_TRUE(eventually([&] { return host_fact(*remote, "open_routes") == 0; })) << "the route stayed open";
    EXPECT_TRUE(eventually([&] { return testing::count_threads_named(pid, decode_thread) == 0; }))
        << "the decode thread outlived its session";
    EXPECT_TRUE(remote->running());
}

// Width and height from a PNG file's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& path) {
    // PNG data begins with an 8-byte signature whose bytes 1–3 are "PNG". The IHDR chunk then
    // holds the width at offset 16 and the height at 20, both big-endian; bytes 00 00 01 90 give
    // 400.
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    // A short file or a missing signature gives {0, 0}.
    if (in.gcount() != sizeof header || std::memcmp(header + 1, "PNG", 3) != 0) return {0, 0};
    auto be32 = [&](int at) {
        return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
               std::uint32_t{header[at + 2]} << 8 | header[at + 3];
    };
    return {be32(16), be32(20)};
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
    // Deleting only opens a confirmation dialog. While it is open, pressing another node fails and
    // the profile stays until confirm is pressed.
    auto asked = remote->send(a11y("remote.connection:" + id + ":delete", "press"));
    ASSERT_TRUE(asked["ok"].GetBool()) << text_of(asked, "error");
    auto blocked = remote->send(a11y("remote.nav.list", "press"));
    EXPECT_FALSE(blocked["ok"].GetBool()) << "the dialog gates every other node";
    EXPECT_EQ(remote->send(R"({"cmd":"profiles"})")["profiles"].Size(), 1u) << "nothing deleted before confirming";
    auto confirmed = remote->send(a11y("remote.confirmation.confirm", "press"));
    ASSERT_TRUE(confirmed["ok"].GetBool()) << text_of(confirmed, "error");
    EXPECT_EQ(remote->send(R"({"cmd":"profiles"})")["profiles"].Size(), 0u);
}

TEST_F(RemoteE2E, ImportingTheSshConfigTwiceThroughTheSocketAddsItsHostsOnce) {
    const std::string home = dir_ + "/import-home";
    ::mkdir(home.c_str(), 0700);
    ::mkdir((home + "/.ssh").c_str(), 0700);
    // "Host gateway gw" gives two aliases for one target. On the first import, build and gateway
    // are added and gw counts as already saved; the second import finds all three saved.
    std::ofstream(home + "/.ssh/config") << "Host build\n  HostName build.example\n  User ci\n"
                                            "Host gateway gw\n  HostName 10.0.0.1\n  Port 2222\n";
    // HOME is set before start so that ~/.ssh/config resolves to the file written above.
    testsupport::ScopedEnv env("HOME", home.c_str());
    auto remote = start("import");

    auto first = remote->send(invoke("remote.connections", "import-ssh-config"));
    EXPECT_EQ(text_of(first, "result"), "success");
    EXPECT_EQ(text_of(first, "sentence"), "Imported 2 connections from ~/.ssh/config; 1 was already saved.");
    auto second = remote->send(invoke("remote.connections", "import-ssh-config"));
    EXPECT_EQ(text_of(second, "result"), "success");
    EXPECT_EQ(text_of(second, "sentence"), "No connections were imported from ~/.ssh/config; 3 were already saved.");
    EXPECT_EQ(text_of(remote->send(R"({"cmd":"state"})")["state"], "notice"), text_of(second, "sentence"));

    auto profiles = remote->send(R"({"cmd":"profiles"})");
    ASSERT_EQ(profiles["profiles"].Size(), 2u);
    std::set<std::string> seen;
    for (const auto& p : profiles["profiles"].GetArray()) {
        // Each profile becomes "name user@host:port kind auth". build shows port 22 because its
        // config has no Port line.
        seen.insert(text_of(p, "name") + " " + text_of(p, "user") + "@" + text_of(p, "host") + ":" +
                    std::to_string(p["port"].GetUint()) + " " + text_of(p, "kind") + " " + text_of(p, "auth"));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"build ci@build.example:22 SSH Public key",
                                           "gateway @10.0.0.1:2222 SSH Public key"}));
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
    // Both the reply and the PNG header must report the size given by --size 400x300.
    EXPECT_EQ(written["width"].GetInt(), 400);
    EXPECT_EQ(png_size(shot), (std::pair<std::uint32_t, std::uint32_t>{400, 300}));
    // Writing to a directory that does not exist must fail instead of creating it.
    auto unwritable = remote->send(R"({"cmd":"screenshot","path":")" + dir_ + R"(/missing/dir/shot.png"})");
    EXPECT_FALSE(unwritable["ok"].GetBool());

    auto tree = remote->send(R"({"cmd":"a11y"})");
    ASSERT_TRUE(tree["a11y"].IsObject());
    EXPECT_EQ(text_of(tree["a11y"], "id"), "remote");
    EXPECT_TRUE(tree["a11y"]["children"].IsArray());
    // An id that matches no node fails with an error naming the missing accessibility node.
    auto unknown = remote->send(R"({"cmd":"a11y-action","id":"remote.nowhere","action":"press"})");
    EXPECT_FALSE(unknown["ok"].GetBool());
    EXPECT_NE(text_of(unknown, "error").find("no accessibility node"), std::string::npos);

    // Keyboard, pointer and wheel input each reply ok with a boolean handled, whether or not
    // anything took the event.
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
