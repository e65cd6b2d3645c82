/*
 * Turns a connection profile into a session object. It first checks whether the profile's
 * transport can be used here, then starts the worker for its kind: SSH and VNC go through the
 * injected starters, and the device kind goes through start_device_session. A start error is
 * wrapped in a status-only session, so every path returns a session, either live or one that only
 * reports why it did not start.
 */
#include "app/session/open_session.h"

#include "app/session/desktop_session.h"
#include "app/session/device_picture_session.h"
#include "app/session/status_only_session.h"
#include "app/session/terminal_session.h"
#include "doc/availability.h"

namespace remote {
namespace {

// Password maps to SSH password auth; every other AuthMethod value becomes public key.
SshAuthMethod ssh_auth(AuthMethod auth) {
    return auth == AuthMethod::Password ? SshAuthMethod::Password : SshAuthMethod::PublicKey;
}

// On success the session is built from the handle moved out of the result; an error becomes a
// Failed status carrying that error text.
template <class Session, class Handle>
std::unique_ptr<LiveSession> live_or_failed(Result<Handle> started) {
    if (!started) return std::make_unique<StatusOnlySession>(SessionStatus::failed(started.error()));
    return std::make_unique<Session>(std::move(started).value());
}

std::unique_ptr<LiveSession> unavailable(const TransportAvailability& availability) {
    return std::make_unique<StatusOnlySession>(SessionStatus::unavailable(availability_message(availability)));
}

}  // namespace

// Forwards to the real SSH and VNC start functions; the starters passed to open_session decide
// which workers run.
SessionStarters SessionStarters::live() {
    return SessionStarters{
        [](const SshTarget& target) { return start_ssh_session(target); },
        [](const std::string& host, std::uint16_t port) { return start_vnc_session(host, port); },
    };
}

std::unique_ptr<LiveSession> open_session(const ConnectionProfile& profile, const SessionStarters& starters,
                                          RouteIdCounter& route_ids, std::vector<host::RouteRequest>& outgoing,
                                          TerminalSize terminal_size) {
    const TransportAvailability availability = transport_availability(profile);
    // A transport that is not ready stops here, before any worker starts or any route request is
    // queued.
    if (!is_ready(availability)) return unavailable(availability);
    switch (profile.kind) {
        case ConnectionKind::Ssh:
            return live_or_failed<TerminalSession>(starters.ssh(
                SshTarget{profile.host, profile.port, profile.user, ssh_auth(profile.auth), terminal_size}));
        case ConnectionKind::Vnc: return live_or_failed<DesktopSession>(starters.vnc(profile.host, profile.port));
        case ConnectionKind::Orvi:
            // Device sessions bypass the starters and may queue route requests into outgoing,
            // numbered from route_ids.
            return live_or_failed<DevicePictureSession>(start_device_session(profile.host, route_ids, outgoing));
        // Rdp leaves the switch and ends at the unsupported status below, as does any kind not
        // listed.
        case ConnectionKind::Rdp: break;
    }
    return unavailable(availability::Unsupported{});
}

}  // namespace remote
