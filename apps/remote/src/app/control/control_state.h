#pragma once
// The JSON the control socket reads from the application: profiles, interface state and the
// SSH terminal's rows.
#include <optional>
#include <string>
#include <vector>

#include "app/confirm/confirmation.h"
#include "app/ui_state.h"
#include "doc/profile.h"
#include "vt/terminal_screen.h"

namespace remote {

// [{"id","name","host","port","user","kind","auth","last_used","presence","group","favorite"}]
std::string profiles_json(const std::vector<ConnectionProfile>& profiles);

struct StateFacts {
    const ViewState& view;
    const std::optional<ConnectionId>& active_session;
    std::optional<SessionStatus> status;
    const std::optional<ConnectionId>& selection;
    const std::string& search_text;
    std::string_view pending;  // "none", "connect", "input"
    std::uint64_t session_identity = 0;
    std::size_t profile_count = 0;
    const SessionViewState& session_view;
    const std::optional<std::string>& notice;
    const std::optional<PendingConfirmation>& confirmation;
};

// {"view","view_connection","active_session","status":{"kind","sentence"}|null,
//  "notice":TEXT|null,"pending_confirmation":{"kind","connection"}|null,"selection","search",
//  "pending_operation","session_identity","profiles","device_frame":{"width","height"}|null,
//  "device_frames","vnc_encoding":{"plan","bytes_per_second","rectangles":{"zrle","tight","tight_jpeg",
//  "other"}}|null,"fit","fullscreen","drawn_image":{"x","y","width","height"}|null}
std::string state_json(const StateFacts& facts);

// How the terminal is shown: scrolled back by `scroll_offset` lines, at `font_size`.
struct TerminalViewFacts {
    std::size_t scroll_offset = 0;
    double font_size = 0;
};

// {"rows":[text...],"cursor":{"row","col"},...} for a terminal, {"rows":[],"cursor":null}
// without one.
std::string terminal_json(const TerminalScreen* screen, const TerminalViewFacts& view = {});

}  // namespace remote
