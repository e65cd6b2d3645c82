#include "app/session/terminal_session.h"

#include "app/session/terminal_keys.h"

namespace remote {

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
    const TerminalKeyDecision decision =
        decide_terminal_key(key, TerminalKeyContext{context.confirmation_open, context.fullscreen, ssh_.status().kind});
    const auto* send = std::get_if<terminal_key::Send>(&decision);
    if (!send) return false;
    // Input the worker cannot take is dropped: the keystroke is lost.
    (void)ssh_.send_input(send->bytes);
    return true;
}

const TerminalScreen* TerminalSession::current_terminal() {
    (void)ssh_.drain_output();
    return &ssh_.screen;
}

}  // namespace remote
