#pragma once
// An SSH session as the application holds it: the terminal, its host-key check, typed and
// pasted text, and what the view keeps of it (how far it is scrolled back, the selection).
#include <optional>

#include "app/session/live_session.h"
#include "app/session_view/terminal_selection.h"
#include "ssh/ssh_session.h"

namespace remote {

// A larger paste is refused whole rather than cut: the input queue holds 16 MiB, and a
// program reading megabytes of pasted text is more likely a mistake than a wish.
inline constexpr std::size_t kMaxPasteBytes = 1 << 20;
inline constexpr std::string_view kPasteTooLarge = "The clipboard holds more than 1 MiB of text; nothing was pasted.";

class TerminalSession final : public LiveSession {
public:
    explicit TerminalSession(SshSession ssh) : ssh_(std::move(ssh)) {}

    SessionStatus status() const override { return ssh_.status(); }
    bool poll(SessionViewState&, std::uint64_t) override;
    int wake_fd() const override { return ssh_.wake_fd(); }
    void drain_wake() override { ssh_.drain_wake(); }
    void describe(SessionViewInput& input, const SessionViewState&) const override;

    std::optional<HostKeyObservation> host_key_observation() const override { return ssh_.host_key_observation(); }
    const TerminalScreen* terminal() const override { return &ssh_.screen; }
    std::shared_ptr<SecretPrompt> secret_prompt() const override { return ssh_.prompt; }
    const TerminalScreen* current_terminal() override;
    TerminalSession* terminal_session() override { return this; }
    void fit_terminal(TerminalSize size) override;
    bool takes_text() const override { return true; }
    Status send_text(std::string_view text) override { return ssh_.send_input(text); }
    Result<channels::OneshotReceiver<Status>> send_text_with_ack(std::string_view text) override {
        return ssh_.send_input_with_ack(text);
    }

    // What a key sends; the view goes back to the live screen. Input the worker cannot take is
    // dropped: the keystroke is lost.
    void type(std::string_view bytes);
    // Text from the clipboard: line ends become carriage returns, and the text is bracketed
    // when the remote program asked, with anything that would end the bracket taken out.
    Status paste(std::string_view text);

    // Lines scrolled back into the history; 0 is the live screen.
    std::size_t scroll_offset() const { return scroll_offset_; }
    // Positive goes back; kept within the history.
    void scroll_by(long lines);

    const std::optional<TerminalSelection>& selection() const { return selection_; }
    void select(std::optional<TerminalSelection> selection) { selection_ = std::move(selection); }
    // Empty without a selection.
    std::string selected_text() const;

private:
    void answer_queries();

    SshSession ssh_;
    std::size_t scroll_offset_ = 0;
    std::optional<TerminalSelection> selection_;
};

}  // namespace remote
