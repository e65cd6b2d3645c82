#pragma once
// A live SSH terminal session: the UI-side handle. The "remote-ssh" worker owns the network
// connection; the handle talks to it only through two bounded channels and two shared cells,
// and never waits on it. Dropping the handle ends the session.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.h"
#include "core/secret_prompt.h"
#include "core/session_status.h"
#include "core/shared_cell.h"
#include "platform/channels/channel.h"
#include "platform/channels/oneshot.h"
#include "ssh/known_hosts.h"
#include "ssh/ssh_credential.h"
#include "vt/terminal_screen.h"
#include "vt/terminal_size.h"

namespace remote {

inline constexpr std::size_t kSshOutputCapacity = 128;  // chunks
inline constexpr std::size_t kSshInputCapacity = 256;   // messages
inline constexpr std::size_t kSshInputMaxBytes = 64 * 1024;

// Bounds on how long a session may spend getting ready and how long it may stay silent.
struct SshTimeouts {
    std::chrono::milliseconds connect{30'000};  // name resolution, TCP, key exchange
    // Each address of a name with more than one, before the next is tried; the last has
    // what is left of `connect`.
    std::chrono::milliseconds address{5'000};
    std::chrono::milliseconds setup{30'000};  // authentication, channel, pty and shell
    std::chrono::milliseconds inactivity{3'600'000};
};

using SshStatusCell = SharedCell<SessionStatus>;
using SshHostKeyCell = SharedCell<std::optional<HostKeyObservation>>;

// One message from the UI to the worker: bytes to send, or the terminal's new size.
struct SshInput {
    std::optional<channels::OneshotSender<Status>> ack;  // success or the failure sentence
    std::string bytes;                                   // 1 to 65536 bytes, or none with a size
    std::optional<TerminalSize> window;
};

// Moved into the worker thread at start.
struct SshSessionConfig {
    std::string user;
    SshAuthPlan auth;
    std::shared_ptr<SecretPrompt> prompt;  // asks for what the plan lacks
    std::filesystem::path known_hosts_path;
    std::string host;
    std::uint16_t port = 22;
    TerminalSize size;
    channels::Sender<std::string> output;
    channels::Receiver<SshInput> input;
    std::shared_ptr<SshStatusCell> status;
    std::shared_ptr<SshHostKeyCell> host_key;
    SshTimeouts timeouts;
    std::shared_ptr<channels::WakeFd> wake;  // notified after each output chunk
};

// The part of a profile a session needs, and the size its terminal starts with.
struct SshTarget {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    SshAuthMethod auth = SshAuthMethod::PublicKey;
    TerminalSize size;
};

class SshSession {
public:
    TerminalScreen screen;
    std::shared_ptr<SshStatusCell> status_cell;
    channels::Receiver<std::string> output;
    channels::Sender<SshInput> input;
    std::shared_ptr<SshHostKeyCell> host_key_cell;
    // Readable once the worker sent output, set a cell or put a question since the last
    // drain_wake(); the UI watches it rather than looking at every frame.
    std::shared_ptr<channels::WakeFd> wake;
    // The password or passphrase the worker waits for, once the host key has passed.
    std::shared_ptr<SecretPrompt> prompt;
    std::thread thread;  // detached when the handle goes; never joined

    SshSession(TerminalScreen screen, std::shared_ptr<SshStatusCell> status, channels::Receiver<std::string> output,
               channels::Sender<SshInput> input, std::shared_ptr<SshHostKeyCell> host_key,
               std::shared_ptr<channels::WakeFd> wake = std::make_shared<channels::WakeFd>());
    SshSession(SshSession&&) noexcept = default;
    SshSession& operator=(SshSession&& other) noexcept;
    ~SshSession();

    // Feeds every waiting output chunk to the screen in arrival order, without blocking.
    // True when at least one chunk was taken.
    bool drain_output();
    int wake_fd() const { return wake ? wake->fd() : -1; }
    void drain_wake() {
        if (wake) wake->drain();
    }
    SessionStatus status() const;
    std::optional<HostKeyObservation> host_key_observation() const;
    // Queues the bytes whole or refuses them with the input sentence; never waits.
    Status send_input(std::string_view bytes);
    Result<channels::OneshotReceiver<Status>> send_input_with_ack(std::string_view bytes);
    // The screen takes the new size at once and the remote side is told (a window change);
    // when the input queue is full, the telling waits for the next drain_output().
    void resize(TerminalSize size);

private:
    Status queue_input(std::string_view bytes, std::optional<channels::OneshotSender<Status>> ack);
    void send_window();
    void release();

    std::optional<TerminalSize> unsent_window_;
};

// Resolves the trust store, plans the authentication and the user, and starts the worker.
Result<SshSession> start_ssh_session(const SshTarget& target, const SshTimeouts& timeouts = {});

}  // namespace remote
