#pragma once
// An SSH session as the application holds it: the terminal, its host-key check, typed text.
#include "app/session/live_session.h"
#include "ssh/ssh_session.h"

namespace remote {

class TerminalSession final : public LiveSession {
public:
    explicit TerminalSession(SshSession ssh) : ssh_(std::move(ssh)) {}

    SessionStatus status() const override { return ssh_.status(); }
    bool poll(SessionViewState&, std::uint64_t) override;
    void describe(SessionViewInput& input, const SessionViewState&) const override;
    bool key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
             std::vector<host::RouteRequest>& outgoing) override;

    std::optional<HostKeyObservation> host_key_observation() const override { return ssh_.host_key_observation(); }
    const TerminalScreen* terminal() const override { return &ssh_.screen; }
    const TerminalScreen* current_terminal() override;
    void fit_terminal(TerminalSize size) override { ssh_.resize(size); }
    bool takes_text() const override { return true; }
    Status send_text(std::string_view text) override { return ssh_.send_input(text); }
    Result<channels::OneshotReceiver<Status>> send_text_with_ack(std::string_view text) override {
        return ssh_.send_input_with_ack(text);
    }

private:
    void answer_queries();

    SshSession ssh_;
};

}  // namespace remote
