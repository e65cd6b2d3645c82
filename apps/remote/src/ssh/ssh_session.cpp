/*
 * Keeps the interface side of one SSH connection while a detached thread runs run_ssh_session.
 * start_ssh_session finds the trust file, plans authentication, and creates one WakeFd shared by
 * the status cell, the host-key cell and the prompt. It also creates two bounded channels and
 * hands the worker's ends to the thread. The SshSession keeps the other ends: drain_output feeds
 * received bytes to the TerminalScreen, while queue_input and send_window put keystrokes and
 * window sizes on the input channel without blocking. release closes both channels and cancels the
 * prompt, so the worker can see the session is gone; the thread is never joined.
 */
#include "ssh/ssh_session.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "ssh/known_hosts_path.h"
#include "ssh/ssh_worker.h"

namespace remote {

// The prompt is built from the same WakeFd, so the session and its prompt share one wake source.
SshSession::SshSession(TerminalScreen screen_, std::shared_ptr<SshStatusCell> status,
                       channels::Receiver<std::string> output_, channels::Sender<SshInput> input_,
                       std::shared_ptr<SshHostKeyCell> host_key, std::shared_ptr<channels::WakeFd> wake_)
    : screen(std::move(screen_)),
      status_cell(std::move(status)),
      output(std::move(output_)),
      input(std::move(input_)),
      host_key_cell(std::move(host_key)),
      wake(std::move(wake_)),
      prompt(std::make_shared<SecretPrompt>(wake)) {}

SshSession& SshSession::operator=(SshSession&& other) noexcept {
    // Guards against self-move; release first, so the session being overwritten closes its own
    // channels and detaches its own worker before taking the other's.
    if (this != &other) {
        release();
        screen = std::move(other.screen);
        status_cell = std::move(other.status_cell);
        output = std::move(other.output);
        input = std::move(other.input);
        host_key_cell = std::move(other.host_key_cell);
        wake = std::move(other.wake);
        prompt = std::move(other.prompt);
        thread = std::move(other.thread);
    }
    return *this;
}

SshSession::~SshSession() {
    release();
}

void SshSession::release() {
    // Output first: a worker still connecting wakes on the input channel's closing and then
    // looks at the output channel to tell a dropped handle from queued input.
    output.close();
    // Closing the input channel is what wakes a worker that is still connecting, which is why
    // output is closed before it.
    input.close();
    // prompt is null after this session has been moved from.
    if (prompt) prompt->cancel();
    // Detached rather than joined, so dropping a session never waits on the network; a moved-from
    // thread is not joinable.
    if (thread.joinable()) thread.detach();
}

bool SshSession::drain_output() {
    // A window size left pending when the input channel was full is retried on every drain.
    send_window();
    bool took = false;
    for (;;) {
        auto chunk = output.try_recv();
        // Any state other than a value, whether empty or closed, ends the drain; the result says
        // whether the screen took new bytes.
        if (chunk.state != channels::RecvState::Value) return took;
        screen.feed(*chunk.value);
        took = true;
    }
}

SessionStatus SshSession::status() const {
    return status_cell->get();
}

std::optional<HostKeyObservation> SshSession::host_key_observation() const {
    return host_key_cell->get();
}

Status SshSession::queue_input(std::string_view bytes, std::optional<channels::OneshotSender<Status>> ack) {
    // Empty input and input over kSshInputMaxBytes are refused before anything is queued.
    if (bytes.empty()) return fail("SSH input cannot be empty");
    if (bytes.size() > kSshInputMaxBytes) {
        return fail("SSH input exceeds the " + std::to_string(kSshInputMaxBytes / 1024) + " KiB per-operation limit");
    }
    // try_send never blocks: a full channel is reported to the caller instead of waiting.
    switch (input.try_send(SshInput{std::move(ack), std::string(bytes), std::nullopt})) {
        case channels::SendResult::Sent: return {};
        case channels::SendResult::Full: return fail("SSH input is busy; wait for the remote session to catch up");
        case channels::SendResult::Closed: break;
    }
    return fail("SSH session input channel is closed");
}

Status SshSession::send_input(std::string_view bytes) {
    return queue_input(bytes, std::nullopt);
}

Result<channels::OneshotReceiver<Status>> SshSession::send_input_with_ack(std::string_view bytes) {
    // The worker receives the sender together with the bytes; the caller keeps the receiver to
    // learn the outcome of this write.
    auto [ack, reply] = channels::make_oneshot<Status>();
    if (auto queued = queue_input(bytes, std::move(ack)); !queued) return std::move(queued).take_error();
    return std::move(reply);
}

void SshSession::resize(TerminalSize size) {
    // An unchanged size sends nothing.
    if (size.columns == screen.columns() && size.rows == screen.row_count()) return;
    screen.resize(size.columns, size.rows);
    // Taken from the screen after its resize, so the worker is told the size the screen actually
    // holds.
    unsent_window_ =
        TerminalSize{static_cast<std::uint16_t>(screen.columns()), static_cast<std::uint16_t>(screen.row_count())};
    send_window();
}

void SshSession::send_window() {
    if (!unsent_window_) return;
    // Only Full keeps the size pending for the next drain or resize; Sent and Closed clear it. A
    // later resize replaces any pending size, so only the latest is ever sent.
    if (input.try_send(SshInput{std::nullopt, {}, unsent_window_}) != channels::SendResult::Full)
        unsent_window_.reset();
}

Result<SshSession> start_ssh_session(const SshTarget& target, const SshTimeouts& timeouts) {
    auto store = known_hosts_path();
    // A missing or unsafe trust file stops the session before anything is started.
    if (!store) return fail("SSH host-key trust is unavailable: " + store.error());
    auto auth = plan_ssh_auth(target.auth);
    if (!auth) return std::move(auth).take_error();

    // One wake fd is shared by both cells, the prompt and the worker.
    auto wake = std::make_shared<channels::WakeFd>();
    auto status = std::make_shared<SshStatusCell>(SessionStatus::connecting(), wake);
    auto host_key = std::make_shared<SshHostKeyCell>(std::nullopt, wake);
    auto [output_tx, output_rx] = channels::make_channel<std::string>(kSshOutputCapacity);
    auto [input_tx, input_rx] = channels::make_channel<SshInput>(kSshInputCapacity);

    SshSessionConfig config{choose_ssh_user(target.user),
                            std::move(*auth),
                            nullptr,
                            std::move(*store),
                            target.host,
                            target.port,
                            target.size,
                            std::move(output_tx),
                            std::move(input_rx),
                            status,
                            host_key,
                            timeouts,
                            wake};
    SshSession session(TerminalScreen(target.size.columns, target.size.rows), status, std::move(output_rx),
                       std::move(input_tx), host_key, wake);
    // The prompt exists only once the session is built, so the nullptr in the config is replaced
    // here before the config moves into the thread.
    config.prompt = session.prompt;
    try {
        // The config is moved into the thread. "remote-ssh" fits within the 16-byte thread name
        // limit on Linux, counting the terminating zero.
        session.thread = std::thread([config = std::move(config)]() mutable {
            ::pthread_setname_np(::pthread_self(), "remote-ssh");
            run_ssh_session(std::move(config));
        });
    } catch (const std::system_error& e) {
        // If the thread cannot start, the session goes out of scope and its destructor closes the
        // channels.
        return fail(e.code().message());
    }
    return session;
}

}  // namespace remote
