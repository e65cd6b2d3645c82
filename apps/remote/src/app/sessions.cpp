#include <algorithm>

#include "app/remote_app.h"
#include "host/endpoint/endpoint_key.h"

namespace remote {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

constexpr std::string_view kIdentityExhausted = "remote session identity exhausted; restart the application";
constexpr std::string_view kNotDeviceEndpoint = "Orvi host must be an exact certified device endpoint id";
// Until device sessions exist, a well-formed device profile ends here with a clear sentence.
constexpr std::string_view kDeviceSessionsMissing = "Orvi device sessions are not available in this build yet";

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
        case ConnectionKind::Orvi:
            if (!host::parse_endpoint_id(profile.host)) return session_state::Failed{std::string(kNotDeviceEndpoint)};
            return session_state::Failed{std::string(kDeviceSessionsMissing)};
        case ConnectionKind::Rdp: break;
    }
    return session_state::Unavailable{availability::Unsupported{}, profile.kind};
}

void RemoteApp::start_session(const ConnectionId& id) {
    const ConnectionProfile* found = find_profile(id);
    if (!found) return;
    if (session_identity_ == kMaxSessionIdentity) {
        active_session_ = id;
        session_ = session_state::Failed{std::string(kIdentityExhausted)};
    } else {
        const ConnectionProfile profile = *found;
        ++session_identity_;
        active_session_ = id;
        session_view_ = SessionViewState{};
        // Dropping the previous handle is what ends its worker.
        session_ = std::monostate{};
        session_ = open_session(profile);
        for (auto& p : profiles_)
            if (p.id == id) p.last_used = "just now";
    }
    view_ = view::Session{id};
    needs_redraw_ = true;
}

void RemoteApp::end_session() {
    session_ = std::monostate{};
    session_view_ = SessionViewState{};
    active_session_.reset();
    if (session_identity_ != kMaxSessionIdentity) ++session_identity_;
    view_ = view::List{};
    needs_redraw_ = true;
}

void RemoteApp::show_fixed_session(const ConnectionId& id, SessionStatus status) {
    if (!find_profile(id)) return;
    active_session_ = id;
    session_ = session_state::Fixed{std::move(status)};
    view_ = view::Session{id};
    needs_redraw_ = true;
}

}  // namespace remote
