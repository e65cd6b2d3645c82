#include "app/session/terminal_session.h"

#include "app/session/terminal_keys.h"

namespace remote {

bool TerminalSession::poll(SessionViewState&, std::uint64_t) {
    const bool arrived = ssh_.drain_output();
    answer_queries();
    return arrived;
}

// Programs ask the terminal who it is and where the cursor is; the answers go back as input.
void TerminalSession::answer_queries() {
    const std::string replies = ssh_.screen.take_replies();
    if (!replies.empty()) (void)ssh_.send_input(replies);
}

void TerminalSession::describe(SessionViewInput& input, const SessionViewState&) const {
    input.terminal = &ssh_.screen;
    const std::optional<HostKeyObservation> observation = ssh_.host_key_observation();
    if (!observation) return;
    if (std::holds_alternative<HostKeyObservation::Unknown>(observation->reason)) {
        input.host_key = HostKeyDecision::Trust;
    } else if (std::holds_alternative<HostKeyObservation::Changed>(observation->reason)) {
        input.host_key = HostKeyDecision::Forget;
    }
}

bool TerminalSession::key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
                          std::vector<host::RouteRequest>&) {
    if (stage != KeyStage::AfterShortcuts) return false;
    const TerminalKeyDecision decision = decide_terminal_key(
        key, TerminalKeyContext{context.confirmation_open, context.fullscreen, ssh_.status().kind,
                                ssh_.screen.modes().application_cursor, ssh_.screen.modes().application_keypad});
    const auto* send = std::get_if<terminal_key::Send>(&decision);
    if (!send) return false;
    // Input the worker cannot take is dropped: the keystroke is lost.
    (void)ssh_.send_input(send->bytes);
    return true;
}

const TerminalScreen* TerminalSession::current_terminal() {
    (void)ssh_.drain_output();
    answer_queries();
    return &ssh_.screen;
}

}  // namespace remote
