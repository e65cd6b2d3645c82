#pragma once
// Shared by the end-to-end tests of the real program: peers started on loopback, profiles
// added through the control socket, and reads of its state and accessibility tree.
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QImage>

#include "actions/remote_action.h"
#include "control_client.h"
#include "core/connection_id.h"
#include "doc/profile.h"
#include "host/ui/geometry.h"

namespace remote::testing {

// Success when the program exists, else a failure naming the Debian package to install.
::testing::AssertionResult have(const char* path, const char* package);

std::uint16_t free_port();

// Xvnc without security on a free loopback port, 320 × 200 unless told; ended by its pid.
class Xvnc {
public:
    // With a password file (vncpasswd -f) the server asks for VNC authentication.
    explicit Xvnc(std::uint16_t port, const std::string& geometry = "320x200", const std::string& password_file = "");
    ~Xvnc();
    Xvnc(const Xvnc&) = delete;
    Xvnc& operator=(const Xvnc&) = delete;
    bool ready() const { return !display_.empty(); }
    std::string display() const { return ":" + display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// xev watching the root window's keyboard events on a display, its log in a file; ended by pid.
class RootKeyLog {
public:
    RootKeyLog(const std::string& display, const std::string& path);
    ~RootKeyLog();
    RootKeyLog(const RootKeyLog&) = delete;
    RootKeyLog& operator=(const RootKeyLog&) = delete;
    std::string text() const;

private:
    pid_t pid_ = -1;
    std::string path_;
};

// Runs a program to its end on `display`; true when it exited with 0.
bool run_program(const std::vector<std::string>& argv, const std::string& display);

// The control socket's request that dispatches `action` as the application's own.
std::string dispatch_line(const RemoteAction& action);
ConnectionId add_profile(RemoteProcess& remote, const std::string& name, ConnectionKind kind, std::uint16_t port,
                         AuthMethod auth = AuthMethod::Password, const std::string& user = "",
                         const std::string& host = "127.0.0.1");

std::string invoke(const std::string& resource, const std::string& action, const std::string& params = "{}");
// An a11y-action request; the text only when there is one.
std::string a11y(const std::string& id, const std::string& action, const std::string& text = "");
std::string connection(const ConnectionId& id);  // "remote.connection:" id
std::string session(const ConnectionId& id);     // "remote.session:" id

// Polls the operation until it reports something (at most 30 s).
rapidjson::Document poll_until_done(RemoteProcess& remote, const std::string& id);

// Asks until `done` holds or 20 s have passed; true when it held.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The machine's device identity as its `host` reply gives it.
std::string endpoint_id(RemoteProcess& remote);

// "none" without a session, else the status kind ("Connecting", "Connected", ...).
std::string status_kind(RemoteProcess& remote);

// One node of the accessibility tree as the control socket reports it.
struct AccessRead {
    std::string label;
    std::string description;
    std::optional<host::Rect> bounds;
    std::string value;
    bool selected = false;
    bool focused = false;
};
std::optional<AccessRead> find_node(RemoteProcess& remote, const std::string& id);
// The bounds of a drawn node; nothing when the node is absent or not drawn.
std::optional<host::Rect> node_bounds(RemoteProcess& remote, const std::string& id);
std::optional<host::Rect> surface_bounds(RemoteProcess& remote);

constexpr QRgb kDisplayColour = 0xFF3366CC;  // what the tests fill an Xvnc display with
bool near_colour(QRgb got, QRgb want);

// True once a screenshot shows `colour` at the centre of the live surface, where the image sits
// fitted or not.
bool surface_shows(RemoteProcess& remote, const std::string& shot, QRgb colour);

}  // namespace remote::testing
