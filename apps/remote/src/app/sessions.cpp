#include <algorithm>
#include <utility>

#include "app/remote_app.h"
#include "core/overloaded.h"

namespace remote {
namespace {


constexpr std::string_view kIdentityExhausted = "remote session identity exhausted; restart the application";

SshAuthMethod ssh_auth(AuthMethod auth) {
    return auth == AuthMethod::Password ? SshAuthMethod::Password : SshAuthMethod::PublicKey;
}

}  // namespace

std::optional<SessionStatus> session_status(const SessionState& state) {
    return std::visit(
        Overloaded{
            [](const std::monostate&) -> std::optional<SessionStatus> { return std::nullopt; },
            [](const SshSession& ssh) -> std::optional<SessionStatus> { return ssh.status(); },
            [](const VncSession& vnc) -> std::optional<SessionStatus> { return vnc.status(); },
            [](const DeviceSession& device) -> std::optional<SessionStatus> { return device.status(); },
            [](const session_state::Failed& failed) -> std::optional<SessionStatus> {
                return SessionStatus::failed(failed.sentence);
            },
            [](const session_state::Unavailable& unavailable) -> std::optional<SessionStatus> {
                return SessionStatus::unavailable(availability_message(unavailable.availability));
            },
            [](const session_state::Fixed& fixed) -> std::optional<SessionStatus> { return fixed.status; },
        },
        state);
}

SessionStarters SessionStarters::live() {
    return SessionStarters{
        [](const SshTarget& target) { return start_ssh_session(target); },
        [](const std::string& host, std::uint16_t port) { return start_vnc_session(host, port); },
    };
}

SessionState RemoteApp::open_session(const ConnectionProfile& profile) {
    const TransportAvailability availability = transport_availability(profile);
    if (!is_ready(availability)) return session_state::Unavailable{availability, profile.kind};
    switch (profile.kind) {
        case ConnectionKind::Ssh: {
            auto started = starters_.ssh(SshTarget{profile.host, profile.port, profile.user, ssh_auth(profile.auth)});
            if (!started) return session_state::Failed{started.error()};
            return std::move(started).value();
        }
        case ConnectionKind::Vnc: {
            auto started = starters_.vnc(profile.host, profile.port);
            if (!started) return session_state::Failed{started.error()};
            return std::move(started).value();
        }
        case ConnectionKind::Orvi: {
            auto started = start_device_session(profile.host, route_ids_, outgoing_);
            if (!started) return session_state::Failed{started.error()};
            return std::move(started).value();
        }
        case ConnectionKind::Rdp: break;
    }
    return session_state::Unavailable{availability::Unsupported{}, profile.kind};
}

void RemoteApp::start_session(const ConnectionId& id) {
    const ConnectionProfile* found = find_profile(id);
    if (!found) return;
    if (session_identity_ == kMaxSessionIdentity) {
        active_session_ = id;
        drop_session();
        session_ = session_state::Failed{std::string(kIdentityExhausted)};
    } else {
        const ConnectionProfile profile = *found;
        ++session_identity_;
        active_session_ = id;
        session_view_ = SessionViewState{};
        drop_session();
        session_ = open_session(profile);
        for (auto& p : profiles_.edit())
            if (p.id == id) p.last_used = "just now";
    }
    view_ = view::Session{id};
    needs_redraw_ = true;
}

void RemoteApp::drop_session() {
    // A replaced device session closes its route as an ended one does, so no route outlives
    // the session that opened it.
    if (auto* device = std::get_if<DeviceSession>(&session_)) device->close(outgoing_);
    // Dropping the handle is what ends its worker.
    session_ = std::monostate{};
}

void RemoteApp::end_session() {
    drop_session();
    session_view_ = SessionViewState{};
    active_session_.reset();
    if (session_identity_ != kMaxSessionIdentity) ++session_identity_;
    view_ = view::List{};
    needs_redraw_ = true;
}

void RemoteApp::show_fixed_session(const ConnectionId& id, SessionStatus status) {
    if (!find_profile(id)) return;
    active_session_ = id;
    drop_session();
    session_ = session_state::Fixed{std::move(status)};
    view_ = view::Session{id};
    needs_redraw_ = true;
}

std::vector<host::RouteRequest> RemoteApp::take_outgoing() { return std::exchange(outgoing_, {}); }

void RemoteApp::handle_background_event(host::RouteEvent event) {
    auto* device = std::get_if<DeviceSession>(&session_);
    if (device && device->handle_route_event(std::move(event))) needs_redraw_ = true;
}

void RemoteApp::take_device_frame() {
    auto* device = std::get_if<DeviceSession>(&session_);
    if (!device) return;
    if (auto frame = device->take_frame()) {
        session_view_.device_frame = std::move(*frame);
        ++session_view_.device_frames_taken;
    }
}

}  // namespace remote
