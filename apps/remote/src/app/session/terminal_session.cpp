/*
 * Drives one SSH terminal for the session view. Each poll or terminal fetch first drains the
 * worker's output into the screen, then sends back the replies the screen queued. Typing and
 * pasting share the worker's input and reset the scroll offset to 0. describe passes the screen,
 * the offset, the selection and a host-key decision to the view.
 */
#include "app/session/terminal_session.h"

#include <algorithm>

namespace remote {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// What a paste sends: CR for every line end, and no bracket end inside a bracketed paste.
std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string body;
    body.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR directly before LF is dropped, so that LF alone becomes one CR: "a\r\nb" gives
        // "a\rb".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        body += text[i] == '\n' ? '\r' : text[i];
    }
    if (!bracketed) return body;
    // Each search restarts from the front, so an end marker formed by an earlier erasure is
    // removed too, and pasted text cannot close the bracket.
    for (std::size_t at; (at = body.find(kPasteEnd)) != std::string::npos;) body.erase(at, kPasteEnd.size());
    return std::string(kPasteStart) + body + std::string(kPasteEnd);
}

}  // namespace

bool TerminalSession::poll(SessionViewState&, std::uint64_t) {
    const bool arrived = ssh_.drain_output();
    answer_queries();
    // New output returns the view to the live screen.
    if (arrived) scroll_offset_ = 0;
    return arrived;
}

// Programs ask the terminal who it is and where the cursor is; the answers go back as input.
void TerminalSession::answer_queries() {
    const std::string replies = ssh_.screen.take_replies();
    if (!replies.empty()) (void)ssh_.send_input(replies);
}

void TerminalSession::describe(SessionViewInput& input, const SessionViewState&) const {
    input.terminal = &ssh_.screen;
    input.terminal_view.scroll_offset = scroll_offset_;
    if (selection_) input.terminal_view.selection = selected_range(ssh_.screen, *selection_);
    const std::optional<HostKeyObservation> observation = ssh_.host_key_observation();
    if (!observation) return;
    // An unseen key offers Trust and a changed key offers Forget; any other reason leaves host_key
    // as it was.
    if (std::holds_alternative<HostKeyObservation::Unknown>(observation->reason)) {
        input.host_key = HostKeyDecision::Trust;
    } else if (std::holds_alternative<HostKeyObservation::Changed>(observation->reason)) {
        input.host_key = HostKeyDecision::Forget;
    }
}

const TerminalScreen* TerminalSession::current_terminal() {
    (void)ssh_.drain_output();
    answer_queries();
    return &ssh_.screen;
}

void TerminalSession::fit_terminal(TerminalSize size) {
    ssh_.resize(size);
    // A resize can shrink the history, so the offset is capped to its new size.
    scroll_offset_ = std::min(scroll_offset_, ssh_.screen.scrollback_size());
}

void TerminalSession::type(std::string_view bytes) {
    scroll_offset_ = 0;
    (void)ssh_.send_input(bytes);
}

Status TerminalSession::paste(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kMaxPasteBytes) return fail(std::string(kPasteTooLarge));
    const std::string bytes = paste_bytes(text, ssh_.screen.modes().bracketed_paste);
    scroll_offset_ = 0;
    // Slices of at most kSshInputMaxBytes go out in order; the first failing slice ends the paste
    // with its status, and the slices before it stay sent.
    for (std::size_t at = 0; at < bytes.size(); at += kSshInputMaxBytes) {
        if (auto sent = ssh_.send_input(std::string_view(bytes).substr(at, kSshInputMaxBytes)); !sent) return sent;
    }
    return {};
}

void TerminalSession::scroll_by(long lines) {
    // Signed arithmetic lets the target go below 0 and clamp there: offset 3 scrolled by -10 gives
    // 0.
    const long target = static_cast<long>(scroll_offset_) + lines;
    scroll_offset_ =
        static_cast<std::size_t>(std::clamp<long>(target, 0, static_cast<long>(ssh_.screen.scrollback_size())));
}

std::string TerminalSession::selected_text() const {
    if (!selection_) return {};
    return remote::selected_text(ssh_.screen, selected_range(ssh_.screen, *selection_));
}

}  // namespace remote
