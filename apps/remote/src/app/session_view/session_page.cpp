/*
 * Turns the shown profile and its optional session status into the page the session view draws,
 * and gives the texts of the status card, the live header and the accessibility status.
 * choose_session_page relies on status_page, which returns a card for every status but Connected;
 * status_page_buttons then picks the card's buttons from its tone, its offer_edit flag and any SSH
 * host-key decision. connection_target_text is shared by the card's kind line and the header
 * detail.
 */
#include "app/session_view/session_page.h"

#include "host/ui/input/utf8.h"

namespace remote {

namespace {

using Kind = SessionStatus::Kind;

// Counted in code points, not bytes.
constexpr std::size_t kEndpointPrefix = 12;

// The second line of an Unavailable card; SSH and VNC share the sentence after the switch.
std::string_view unavailable_hint(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Rdp: return "Edit this saved profile to use SSH, VNC, or Orvi device control.";
        case ConnectionKind::Orvi: return "No connection was attempted.";
        case ConnectionKind::Ssh:
        case ConnectionKind::Vnc: break;
    }
    return "Use Orvi device control now, or install Remote with live network and host-key trust access.";
}

// The first `count` code points of `text`.
std::string_view code_point_prefix(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    // Steps by code-point boundaries so the cut never splits a multi-byte UTF-8 sequence, and
    // stops early when the text runs out, returning it whole.
    for (std::size_t i = 0; i < count && end < text.size(); ++i) end = host::utf8::next_boundary(text, end);
    return text.substr(0, end);
}

}  // namespace

std::optional<StatusPage> status_page(const std::optional<SessionStatus>& status, ConnectionKind kind) {
    // Without a session the view shows a neutral card whose buttons come down to Back to list.
    if (!status)
        return StatusPage{"Not connected",
                          {"This transport is unavailable in this build.", "Your saved connection is unchanged."},
                          StatusTone::Neutral,
                          false};
    switch (status->kind) {
        case Kind::Connecting:
            if (kind == ConnectionKind::Orvi)
                return StatusPage{"Waiting for consent…",
                                  {"Opening an authenticated route to the exact target, then waiting for it to "
                                   "share a workspace surface…"},
                                  StatusTone::InProgress,
                                  false};
            return StatusPage{
                "Connecting…", {"Negotiating the transport and authenticating…"}, StatusTone::InProgress, false};
        case Kind::Closed:
            return StatusPage{"Session ended", {"The remote closed the session."}, StatusTone::Neutral, false};
        // The only status that offers Edit profile.
        case Kind::Unavailable:
            return StatusPage{"Connection not available",
                              {status->sentence, std::string(unavailable_hint(kind))},
                              StatusTone::Neutral,
                              true};
        // The Error tone is what makes status_page_buttons offer Retry.
        case Kind::Failed:
            return StatusPage{"Connection failed",
                              {status->sentence, "This is the real error — nothing is simulated."},
                              StatusTone::Error,
                              false};
        // Connected returns nothing, which choose_session_page turns into the live page.
        case Kind::Connected: break;
    }
    return std::nullopt;
}

SessionPage choose_session_page(const ConnectionProfile* profile, const std::optional<SessionStatus>& status) {
    // A missing profile wins over any status.
    if (profile == nullptr) return session_page::ProfileGone{};
    if (auto page = status_page(status, profile->kind)) return std::move(*page);
    return session_page::Live{};
}

std::vector<SessionButton> status_page_buttons(const StatusPage& page, ConnectionKind kind, HostKeyDecision decision) {
    std::vector<SessionButton> buttons;
    // A key decision counts only for SSH and takes Retry's place even on a failure: an SSH Failed
    // card with Trust gives Trust key, Back to list, while a VNC Unavailable card gives Edit
    // profile, Back to list.
    const bool key_decision = kind == ConnectionKind::Ssh && decision != HostKeyDecision::None;
    if (key_decision)
        buttons.push_back(decision == HostKeyDecision::Trust ? SessionButton::TrustKey : SessionButton::ForgetKey);
    else if (page.tone == StatusTone::Error)
        buttons.push_back(SessionButton::Retry);
    if (page.offer_edit) buttons.push_back(SessionButton::EditProfile);
    buttons.push_back(SessionButton::BackToList);
    return buttons;
}

std::string_view button_label(SessionButton button, bool fit) {
    switch (button) {
        case SessionButton::Retry: return "Retry";
        case SessionButton::TrustKey: return "Trust key";
        case SessionButton::ForgetKey: return "Forget key";
        case SessionButton::EditProfile: return "Edit profile";
        case SessionButton::BackToList: return "Back to list";
        case SessionButton::Disconnect: return "Disconnect";
        case SessionButton::Fullscreen: return "Fullscreen";
        // `fit` matters only for the scale button.
        case SessionButton::Scale: return fit ? "Scale: Fit" : "Scale: 1:1";
        case SessionButton::Menu: return "Menu (F8)";
    }
    return "";
}

std::string_view short_kind_label(ConnectionKind kind) {
    return document_value(kind);
}

std::string connection_target_text(const ConnectionProfile& profile) {
    if (profile.kind == ConnectionKind::Orvi) {
        const std::string_view prefix = code_point_prefix(profile.host, kEndpointPrefix);
        std::string text = "Orvi device " + std::string(prefix);
        // A byte length shorter than the host's means the id was cut, and only then is the
        // ellipsis added: a 20-character id shows its first 12 and "…".
        if (prefix.size() < profile.host.size()) text += "…";
        return text;
    }
    std::string text;
    // The user goes in front only for SSH and only when set; a port of 0 is left out.
    if (profile.kind == ConnectionKind::Ssh && !profile.user.empty()) text = profile.user + "@";
    text += profile.host;
    if (profile.port != 0) text += ":" + std::to_string(profile.port);
    return text;
}

std::string live_header_detail(const ConnectionProfile& profile) {
    std::string_view suffix;
    switch (profile.kind) {
        case ConnectionKind::Ssh: suffix = " · shell"; break;
        case ConnectionKind::Vnc:
        case ConnectionKind::Rdp: suffix = " · framebuffer"; break;
        case ConnectionKind::Orvi: suffix = " · workspace stream"; break;
    }
    // For an SSH profile with user "a", host "h" and port 22 this gives "· a@h:22 · shell".
    return "· " + connection_target_text(profile) + std::string(suffix);
}

bool shows_image(ConnectionKind kind) {
    // Every kind but SSH, RDP included, shows an image.
    return kind != ConnectionKind::Ssh;
}

std::string session_status_text(const std::optional<SessionStatus>& status) {
    if (!status) return "Not connected";
    switch (status->kind) {
        case Kind::Connecting: return "Connecting";
        case Kind::Connected: return "Connected";
        case Kind::Closed: return "Session ended";
        case Kind::Failed: return "Connection failed: " + status->sentence;
        case Kind::Unavailable: return "Not available: " + status->sentence;
    }
    return "";
}

}  // namespace remote
