#pragma once
// What the session view shows, as data: which page, a status page's texts and buttons, the
// texts of the live header and the accessibility status.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/session_status.h"
#include "doc/profile.h"

namespace remote {

enum class StatusTone : std::uint8_t { Neutral = 0, InProgress = 1, Error = 2 };

struct StatusPage {
    std::string title;
    std::vector<std::string> lines;  // one or two sentences
    StatusTone tone = StatusTone::Neutral;
    bool offer_edit = false;
    bool operator==(const StatusPage&) const = default;
};

// The SSH host-key decision waiting on the shown profile, if any.
enum class HostKeyDecision { None, Trust, Forget };

// Every control of the view; the caller turns each into its message.
enum class SessionButton { Retry, TrustKey, ForgetKey, EditProfile, BackToList, Disconnect, Fullscreen, Scale, Menu };

namespace session_page {
// The profile of the active session is no longer saved.
struct ProfileGone {
    bool operator==(const ProfileGone&) const = default;
};
// Connected: the header and the terminal or the remote image.
struct Live {
    bool operator==(const Live&) const = default;
};
}  // namespace session_page

using SessionPage = std::variant<session_page::ProfileGone, StatusPage, session_page::Live>;

// All the view shows when the active session's profile is gone.
inline constexpr std::string_view kProfileGoneText = "Connection no longer exists.";

// The card for `status` (none when there is no session) and the profile's `kind`; nothing for
// Connected, which shows the live page.
std::optional<StatusPage> status_page(const std::optional<SessionStatus>& status, ConnectionKind kind);
SessionPage choose_session_page(const ConnectionProfile* profile, const std::optional<SessionStatus>& status);

// The card's buttons in order: Retry (an error with no key decision) or Trust key / Forget key
// (an SSH profile with a key decision), Edit profile when offered, Back to list.
std::vector<SessionButton> status_page_buttons(const StatusPage& page, ConnectionKind kind, HostKeyDecision decision);

// "Scale: Fit" or "Scale: 1:1" for the scale button, depending on `fit`.
std::string_view button_label(SessionButton button, bool fit);

// "SSH", "VNC", "RDP", "Orvi" on the card's badge.
std::string_view short_kind_label(ConnectionKind kind);
// Where the profile points: "user@host:port" for SSH, "host:port" for VNC and RDP (no port
// when it is 0), "Orvi device " and the endpoint id cut to 12 characters and "…".
std::string connection_target_text(const ConnectionProfile& profile);
// The header's second part: "· " the target, then " · shell", " · framebuffer" or
// " · workspace stream".
std::string live_header_detail(const ConnectionProfile& profile);
// Whether the session shows a remote image (VNC, Orvi device) rather than a terminal.
bool shows_image(ConnectionKind kind);

// The accessibility status: "Connecting", "Connected", "Session ended", "Connection failed: "
// or "Not available: " and the sentence; "Not connected" without a session.
std::string session_status_text(const std::optional<SessionStatus>& status);

}  // namespace remote
