/*
 * Tests the pure text and choice functions behind a session page. status_page turns an optional
 * status and a connection kind into a card with title, lines, tone and flag, or gives nothing when
 * the status is connected. status_page_buttons then picks the card's buttons using the host-key
 * decision. choose_session_page picks a live view, a missing-profile page or a status card. A
 * further test covers the target text and header detail built from a saved profile, plus a few
 * labels.
 */
#include "app/session_view/session_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace remote {
namespace {

using B = SessionButton;
using K = ConnectionKind;

// Builds a profile with only the fields the text functions read. The user defaults to empty, and a
// port of 0 lets a case leave the port out.
ConnectionProfile profile(K kind, std::string host, std::uint16_t port, std::string user = {}) {
    ConnectionProfile p;
    p.kind = kind;
    p.host = std::move(host);
    p.port = port;
    p.user = std::move(user);
    return p;
}

// One row of the status table. The card is compared as a whole. The buttons depend on both the
// card and the host-key decision, and access_status is the exact accessible text for the status.
struct PageCase {
    std::optional<SessionStatus> status;
    K kind;
    HostKeyDecision decision;
    StatusPage page;
    std::vector<B> buttons;
    std::string access_status;
};

TEST(SessionPage, EachStatusHasItsCardButtonsAndAccessibleStatus) {
    const std::string unavailable = "Live SSH and VNC sessions are turned off.";
    const std::string real_error = "This is the real error — nothing is simulated.";
    // No status means a transport this build lacks. Failed pages add a fixed second line. A Trust
    // or Forget decision replaces Retry with a key button. Unavailable pages offer Edit profile
    // and set the card's last field to true, and their second line depends on the kind.
    const PageCase cases[] = {
        {std::nullopt,
         K::Vnc,
         HostKeyDecision::None,
         {"Not connected",
          {"This transport is unavailable in this build.", "Your saved connection is unchanged."},
          StatusTone::Neutral,
          false},
         {B::BackToList},
         "Not connected"},
        {SessionStatus::connecting(),
         K::Ssh,
         HostKeyDecision::None,
         {"Connecting…", {"Negotiating the transport and authenticating…"}, StatusTone::InProgress, false},
         {B::BackToList},
         "Connecting"},
        {SessionStatus::connecting(),
         K::Orvi,
         HostKeyDecision::None,
         {"Waiting for consent…",
          {"Opening an authenticated route to the exact target, then waiting for it to share a "
           "workspace surface…"},
          StatusTone::InProgress,
          false},
         {B::BackToList},
         "Connecting"},
        {SessionStatus::closed(),
         K::Ssh,
         HostKeyDecision::None,
         {"Session ended", {"The remote closed the session."}, StatusTone::Neutral, false},
         {B::BackToList},
         "Session ended"},
        {SessionStatus::failed("Connection refused"),
         K::Vnc,
         HostKeyDecision::None,
         {"Connection failed", {"Connection refused", real_error}, StatusTone::Error, false},
         {B::Retry, B::BackToList},
         "Connection failed: Connection refused"},
        {SessionStatus::failed("host key not trusted"),
         K::Ssh,
         HostKeyDecision::Trust,
         {"Connection failed", {"host key not trusted", real_error}, StatusTone::Error, false},
         {B::TrustKey, B::BackToList},
         "Connection failed: host key not trusted"},
        {SessionStatus::failed("host key changed"),
         K::Ssh,
         HostKeyDecision::Forget,
         {"Connection failed", {"host key changed", real_error}, StatusTone::Error, false},
         {B::ForgetKey, B::BackToList},
         "Connection failed: host key changed"},
        {SessionStatus::unavailable(unavailable),
         K::Ssh,
         HostKeyDecision::None,
         {"Connection not available",
          {unavailable, "Use Orvi device control now, or install Remote with live network and host-key trust access."},
          StatusTone::Neutral,
          true},
         {B::EditProfile, B::BackToList},
         "Not available: " + unavailable},
        {SessionStatus::unavailable("RDP cannot be opened."),
         K::Rdp,
         HostKeyDecision::None,
         {"Connection not available",
          {"RDP cannot be opened.", "Edit this saved profile to use SSH, VNC, or Orvi device control."},
          StatusTone::Neutral,
          true},
         {B::EditProfile, B::BackToList},
         "Not available: RDP cannot be opened."},
        {SessionStatus::unavailable("No route."),
         K::Orvi,
         HostKeyDecision::None,
         {"Connection not available", {"No route.", "No connection was attempted."}, StatusTone::Neutral, true},
         {B::EditProfile, B::BackToList},
         "Not available: No route."},
    };
    // Each check streams the accessible text, so a failure shows which row broke.
    for (const PageCase& c : cases) {
        const auto page = status_page(c.status, c.kind);
        // ASSERT stops this test at the first status with no card, so the dereferences below never
        // read an empty optional.
        ASSERT_TRUE(page) << c.access_status;
        EXPECT_EQ(*page, c.page) << c.access_status;
        EXPECT_EQ(status_page_buttons(*page, c.kind, c.decision), c.buttons) << c.access_status;
        EXPECT_EQ(session_status_text(c.status), c.access_status);
    }
}

TEST(SessionPage, ConnectedIsLiveAndAMissingProfileIsGone) {
    const ConnectionProfile ssh = profile(K::Ssh, "h", 22);
    // A connected status yields no card. With a profile, choose_session_page shows the live view.
    // Without one, ProfileGone wins even when connected. Any non-connected status falls through to
    // a StatusPage.
    EXPECT_FALSE(status_page(SessionStatus::connected(), K::Ssh));
    EXPECT_EQ(choose_session_page(&ssh, SessionStatus::connected()), SessionPage(session_page::Live{}));
    EXPECT_EQ(choose_session_page(nullptr, SessionStatus::connected()), SessionPage(session_page::ProfileGone{}));
    EXPECT_TRUE(std::holds_alternative<StatusPage>(choose_session_page(&ssh, SessionStatus::closed())));
    EXPECT_EQ(session_status_text(SessionStatus::connected()), "Connected");
}

TEST(SessionPage, TargetTextsAndHeaderDetails) {
    const struct {
        ConnectionProfile profile;
        std::string target;
        std::string detail;
    } cases[] = {
        {profile(K::Ssh, "example.org", 22, "ada"), "ada@example.org:22", "· ada@example.org:22 · shell"},
        {profile(K::Ssh, "example.org", 0), "example.org", "· example.org · shell"},
        {profile(K::Vnc, "10.0.0.5", 5901, "ignored"), "10.0.0.5:5901", "· 10.0.0.5:5901 · framebuffer"},
        {profile(K::Rdp, "desk", 3389), "desk:3389", "· desk:3389 · framebuffer"},
        {profile(K::Orvi, "abcdefghijklmnopqrstuvwxyz", 0), "Orvi device abcdefghijkl…",
         "· Orvi device abcdefghijkl… · workspace stream"},
        {profile(K::Orvi, "abcdefghijkl", 0), "Orvi device abcdefghijkl",
         "· Orvi device abcdefghijkl · workspace stream"},
    };
    // SSH targets are user@host:port, and a port of 0 drops the port. VNC and RDP targets are
    // host:port and ignore the user. Orvi targets show at most 12 characters of the host, then an
    // ellipsis when it is longer. The header detail wraps the target in "· … · " plus a word for
    // the kind of surface.
    for (const auto& c : cases) {
        EXPECT_EQ(connection_target_text(c.profile), c.target);
        EXPECT_EQ(live_header_detail(c.profile), c.detail);
    }
    EXPECT_EQ(short_kind_label(K::Orvi), "Orvi");
    // The Scale label names the current mode: Fit when fitting, 1:1 otherwise.
    EXPECT_EQ(button_label(B::Scale, true), "Scale: Fit");
    EXPECT_EQ(button_label(B::Scale, false), "Scale: 1:1");
}

}  // namespace
}  // namespace remote
