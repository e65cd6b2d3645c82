#include "ssh/ssh_worker.h"

#include <libssh/libssh.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "ssh/address_connect.h"
#include "ssh/host_key_fingerprint.h"
#include "ssh/known_hosts_store.h"

namespace remote {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWriteChunk = 8192;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kPassphraseTries = 3;

struct SessionFree {
    void operator()(ssh_session s) const { ssh_free(s); }
};
struct ChannelFree {
    void operator()(ssh_channel c) const { ssh_channel_free(c); }
};
struct KeyFree {
    void operator()(ssh_key k) const { ssh_key_free(k); }
};
using SessionPtr = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionFree>;
using ChannelPtr = std::unique_ptr<std::remove_pointer_t<ssh_channel>, ChannelFree>;
using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

// A connected socket given to the library. libssh 0.10 closes it when it fails on it or is
// freed still holding it, but lets go of it unclosed when disconnecting; so once the session
// is freed, the descriptor is closed here if it still names this socket.
class HandedSocket {
public:
    explicit HandedSocket(int fd) : fd_(fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }
    }

    void close_if_left_open() const {
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::close(fd_);
    }

private:
    int fd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// How a non-blocking step ended when it did not simply finish.
enum class Interrupted { No, HandleDropped, TimedOut };

std::string seconds_text(std::chrono::milliseconds d) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

class SshWorker {
public:
    explicit SshWorker(SshSessionConfig& config) : config_(config) {}
    SshWorker(const SshWorker&) = delete;
    SshWorker& operator=(const SshWorker&) = delete;
    ~SshWorker() {
        channel_.reset();
        session_.reset();
        if (handed_) handed_->close_if_left_open();
    }

    Status run() {
        session_.reset(ssh_new());
        if (!session_) return fail("runtime: cannot create an SSH session");
        if (auto connected = connect(); !connected) return connected;
        if (auto trusted = check_host_key(); !trusted) return trusted;
        Status authed = authenticate();
        config_.auth = {};  // the secrets from the environment are wiped as they go
        if (!authed) return authed;
        if (auto opened = open_shell(); !opened) return opened;
        if (handle_dropped_ || config_.output.is_closed()) {
            handle_dropped_ = true;
            return {};
        }
        config_.status->set(SessionStatus::connected());
        Status relayed = relay();
        disconnect();
        if (relayed) mark_closed_if_connected();
        return relayed;
    }

    // A handle dropped before the session became usable ends it quietly.
    void finish_after_drop() {
        if (session_) disconnect();
        config_.status->set(SessionStatus::closed());
    }

    bool handle_dropped() const { return handle_dropped_; }

private:
    ssh_session s() const { return session_.get(); }

    // Reason 11, "by application"; an error here changes nothing. The library frees the
    // session's channels on disconnect, so ours goes first.
    void disconnect() {
        channel_.reset();
        if (ssh_is_connected(s())) ssh_disconnect(s());
    }
    std::string library_error() const {
        std::string text = ssh_get_error(s());
        if (!text.empty()) return text;
        return ssh_is_connected(s()) ? "the SSH library gave no reason" : "the connection was closed";
    }

    void mark_closed_if_connected() {
        // Only this thread writes the cell, so reading and then replacing it cannot race.
        if (config_.status->get().kind == SessionStatus::Kind::Connected) {
            config_.status->set(SessionStatus::closed());
        }
    }

    Status connect() {
        const unsigned port = config_.port;
        const int no = 0;
        const long timeout_s = std::max<long>(
            1, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(config_.timeouts.connect).count()));
        // The host first: a host text of the form "user@host" must not choose the login user,
        // so the user is set after it. No OpenSSH configuration or known-hosts file is read:
        // trust decisions belong to the device's own store.
        if (ssh_options_set(s(), SSH_OPTIONS_HOST, config_.host.c_str()) != SSH_OK ||
            ssh_options_set(s(), SSH_OPTIONS_PORT, &port) != SSH_OK ||
            ssh_options_set(s(), SSH_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK ||
            ssh_options_set(s(), SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
            ssh_options_set(s(), SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK ||
            ssh_options_set(s(), SSH_OPTIONS_USER, config_.user.c_str()) != SSH_OK ||
            ssh_options_set(s(), SSH_OPTIONS_TIMEOUT, &timeout_s) != SSH_OK) {
            return fail("connect: " + library_error());
        }
        // The address the library took from the host text is the one to reach.
        char* host_part = nullptr;
        if (ssh_options_get(s(), SSH_OPTIONS_HOST, &host_part) != SSH_OK) return fail("connect: " + library_error());
        const std::string host = host_part;
        ssh_string_free_char(host_part);

        const auto deadline = Clock::now() + config_.timeouts.connect;
        auto tcp = connect_tcp(host, config_.port, {deadline, config_.timeouts.address},
                               {config_.input.wake_fd(), [this] { return woken_by_drop(); }});
        if (handle_dropped_) return dropped();
        if (!tcp) return fail("connect: " + tcp.error());
        socket_t fd = tcp->release();
        handed_.emplace(fd);
        if (ssh_options_set(s(), SSH_OPTIONS_FD, &fd) != SSH_OK) return fail("connect: " + library_error());
        ssh_set_blocking(s(), 0);
        int rc = ssh_connect(s());
        Interrupted why = Interrupted::No;
        if (rc == SSH_AGAIN) why = drive([&] { return rc = ssh_connect(s()); }, SSH_AGAIN, deadline);
        if (why == Interrupted::TimedOut) {
            return fail("connect: no answer within " + seconds_text(config_.timeouts.connect));
        }
        if (why == Interrupted::HandleDropped) return dropped();
        if (rc != SSH_OK) return fail("connect: " + library_error());
        return {};
    }

    // No key is ever pinned here: unknown and changed keys are refused and reported.
    Status check_host_key() {
        ssh_key raw = nullptr;
        if (ssh_get_server_publickey(s(), &raw) != SSH_OK) return fail("connect: " + library_error());
        KeyPtr key(raw);
        auto identity = host_key_identity(key.get());
        if (!identity) return fail("connect: " + identity.error());
        auto store = load_known_hosts(config_.known_hosts_path);
        std::optional<HostKeyObservation> refusal;
        if (!store) {
            refusal = HostKeyObservation{HostKeyObservation::StoreUnavailable{store.error()}};
        } else {
            auto verdict = lookup_host_key(*store, config_.host, config_.port, *identity);
            if (std::holds_alternative<HostKeyTrusted>(verdict)) return {};
            refusal = std::get<HostKeyObservation>(std::move(verdict));
        }
        config_.host_key->set(refusal);
        disconnect();
        return fail(refusal->sentence(config_.host, config_.port));
    }

    Status authenticate() {
        if (config_.auth.method == SshAuthMethod::Password) return authenticate_password();
        return authenticate_with_keys();
    }

    // What the environment did not give is asked of the user; the secret is wiped once sent.
    std::optional<SecretText> ask(SecretKind kind, const std::string& key_path = {}, std::string again_because = {}) {
        if (!config_.prompt) return std::nullopt;
        return config_.prompt->ask(
            SecretRequest{kind, config_.user, config_.host, config_.port, key_path, std::move(again_because)},
            [this] { return handle_dropped_ = handle_dropped_ || config_.output.is_closed(); });
    }

    Status authenticate_password() {
        std::optional<SecretText> password = std::exchange(config_.auth.password, std::nullopt);
        if (!password) password = ask(SecretKind::Password);
        if (handle_dropped_) return dropped();
        if (!password) return fail(std::string(kNoPasswordGiven));
        int rc = SSH_AUTH_AGAIN;
        const Interrupted why = drive([&] { return rc = ssh_userauth_password(s(), nullptr, password->c_str()); },
                                      SSH_AUTH_AGAIN, Clock::now() + config_.timeouts.setup);
        password->wipe();
        return auth_outcome(why, rc);
    }

    // The agent's keys, then each key file: a file whose public half the server refuses is
    // skipped before its passphrase is asked for.
    Status authenticate_with_keys() {
        int rc = SSH_AUTH_DENIED;
        if (config_.auth.agent) {
            const Interrupted why = drive([&] { return rc = ssh_userauth_agent(s(), nullptr); }, SSH_AUTH_AGAIN,
                                          Clock::now() + config_.timeouts.setup);
            if (why != Interrupted::No || rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR) return auth_outcome(why, rc);
        }
        for (const std::string& path : config_.auth.key_files) {
            if (!server_may_accept(path)) continue;
            auto key = load_private_key(path);
            if (!key) return std::move(key).take_error();
            const Interrupted why = drive([&] { return rc = ssh_userauth_publickey(s(), nullptr, key->get()); },
                                          SSH_AUTH_AGAIN, Clock::now() + config_.timeouts.setup);
            if (why != Interrupted::No || rc != SSH_AUTH_DENIED) return auth_outcome(why, rc);
        }
        return auth_outcome(Interrupted::No, rc);
    }

    Status auth_outcome(Interrupted why, int rc) {
        if (why == Interrupted::TimedOut) {
            return fail("authentication: no answer within " + seconds_text(config_.timeouts.setup));
        }
        if (why == Interrupted::HandleDropped) return dropped();
        if (rc == SSH_AUTH_ERROR) return fail(library_error());
        if (rc != SSH_AUTH_SUCCESS) return fail("Authentication failed");
        return {};
    }

    // Asks the server whether it would take the key whose public half lies beside the file;
    // without that file the key is tried anyway.
    bool server_may_accept(const std::string& path) {
        ssh_key raw = nullptr;
        if (ssh_pki_import_pubkey_file((path + ".pub").c_str(), &raw) != SSH_OK) return true;
        KeyPtr public_key(raw);
        int rc = SSH_AUTH_AGAIN;
        const Interrupted why = drive([&] { return rc = ssh_userauth_try_publickey(s(), nullptr, public_key.get()); },
                                      SSH_AUTH_AGAIN, Clock::now() + config_.timeouts.setup);
        return why != Interrupted::No || rc != SSH_AUTH_DENIED;
    }

    // Without a passphrase first; an encrypted key's passphrase comes from the environment or
    // the user, who has three tries.
    Result<KeyPtr> load_private_key(const std::string& path) {
        ssh_key raw = nullptr;
        const std::optional<SecretText>& given = config_.auth.key_passphrase;
        int rc = ssh_pki_import_privkey_file(path.c_str(), given ? given->c_str() : nullptr, nullptr, nullptr, &raw);
        if (rc == SSH_OK) return KeyPtr(raw);
        if (rc == SSH_EOF) {
            // The library reports only that the file could not be read; ask the system why.
            struct stat st {};
            int err = ::stat(path.c_str(), &st) != 0 ? errno : EACCES;
            return fail("load key " + path + ": " + std::generic_category().message(err));
        }
        std::string again_because;
        for (int tries = 0; !given && tries < kPassphraseTries; ++tries) {
            std::optional<SecretText> passphrase = ask(SecretKind::KeyPassphrase, path, again_because);
            if (handle_dropped_) return dropped();
            if (!passphrase) return fail(std::string(kNoPassphraseGiven) + path);
            rc = ssh_pki_import_privkey_file(path.c_str(), passphrase->c_str(), nullptr, nullptr, &raw);
            passphrase->wipe();
            if (rc == SSH_OK) return KeyPtr(raw);
            again_because = "Wrong passphrase";
        }
        return fail("load key " + path + ": the key cannot be decoded (wrong passphrase or unsupported format)");
    }

    // The pseudo-terminal and shell requests wait for the server's replies: the library
    // offers no way to send them without.
    Status open_shell() {
        const auto deadline = Clock::now() + config_.timeouts.setup;
        channel_.reset(ssh_channel_new(s()));
        if (!channel_) return fail(library_error());
        ssh_channel ch = channel_.get();
        const int columns = config_.size.columns, rows = config_.size.rows;
        using Request = int (*)(ssh_channel, int, int);
        const Request pty = [](ssh_channel c, int w, int h) {
            return ssh_channel_request_pty_size(c, "xterm-256color", w, h);
        };
        for (Request step : {+[](ssh_channel c, int, int) { return ssh_channel_open_session(c); }, pty,
                             +[](ssh_channel c, int, int) { return ssh_channel_request_shell(c); }}) {
            int rc = SSH_AGAIN;
            Interrupted why = drive([&] { return rc = step(ch, columns, rows); }, SSH_AGAIN, deadline);
            if (why == Interrupted::TimedOut) {
                return fail("shell: no answer within " + seconds_text(config_.timeouts.setup));
            }
            if (why == Interrupted::HandleDropped) return dropped();
            // A server may refuse the pseudo-terminal and still run the shell; a refused
            // request leaves the channel open.
            const bool refused = ssh_get_error_code(s()) == SSH_REQUEST_DENIED && !ssh_channel_is_closed(ch);
            if (rc != SSH_OK && !(step == pty && refused)) return fail(library_error());
        }
        return {};
    }

    // Repeats a non-blocking library step until it stops asking to be called again, waiting on
    // the session's socket and on the input channel between calls.
    template <class Step>
    Interrupted drive(Step step, int again, Clock::time_point deadline) {
        while (step() == again) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return Interrupted::TimedOut;
            const int wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            if (wait(wait_ms) && handle_dropped_) return Interrupted::HandleDropped;
        }
        return Interrupted::No;
    }

    // Sleeps until the socket or the input channel stirs, or the time is up. True when the
    // input channel woke us; then handle_dropped_ tells whether the handle is gone.
    bool wait(int timeout_ms, bool* socket_ready = nullptr) {
        std::array<pollfd, 2> fds{};
        fds[0].fd = ssh_get_fd(s());
        fds[0].events = POLLIN;
        if (ssh_get_poll_flags(s()) & SSH_WRITE_PENDING) fds[0].events |= POLLOUT;
        fds[1].fd = config_.input.wake_fd();
        fds[1].events = POLLIN;
        int n = ::poll(fds.data(), fds.size(), timeout_ms);
        if (socket_ready != nullptr) *socket_ready = n > 0 && fds[0].revents != 0;
        if (n <= 0 || fds[1].revents == 0) return false;
        woken_by_drop();
        return true;
    }

    // The input channel stirred: true when that was the handle going.
    bool woken_by_drop() {
        config_.input.drain_wake();
        // Queued keystrokes also wake us; they stay queued for the relay loop. The handle
        // closes its output end before its input end, so a closed output means it is gone.
        handle_dropped_ = config_.output.is_closed();
        return handle_dropped_;
    }

    Error dropped() { return fail("SSH session handle dropped"); }

    Status relay();
    bool forward_output(bool& ended);
    // The first `used` bytes of the read buffer as one chunk; false when the UI's end is gone.
    bool send_output(std::size_t used) {
        if (!config_.output.send(std::string(read_buffer_.data(), used))) return false;
        if (config_.wake) config_.wake->notify();
        return true;
    }
    Status write_pending(bool& written);

    struct PendingWrite {
        std::string bytes;
        std::size_t offset = 0;
        std::optional<channels::OneshotSender<Status>> ack;
    };

    SshSessionConfig& config_;
    SessionPtr session_;
    std::optional<HandedSocket> handed_;
    ChannelPtr channel_;
    std::optional<PendingWrite> pending_;
    std::string read_buffer_ = std::string(kReadChunk, '\0');
    bool handle_dropped_ = false;
};

// Copies everything the channel holds, standard output and standard error alike, to the
// output channel, waiting while it is full. What arrives back to back goes out as one chunk of
// up to 64 KiB, so a burst costs few hand-overs. False when the UI's end is gone.
bool SshWorker::forward_output(bool& ended) {
    std::size_t used = 0;
    for (bool progressed = true; progressed;) {
        progressed = false;
        for (int is_stderr : {0, 1}) {
            if (used == read_buffer_.size()) break;
            int n = ssh_channel_read_nonblocking(channel_.get(), read_buffer_.data() + used,
                                                 static_cast<uint32_t>(read_buffer_.size() - used), is_stderr);
            if (n == SSH_ERROR) {
                ended = true;
                return used == 0 || send_output(used);
            }
            if (n <= 0) continue;
            used += static_cast<std::size_t>(n);
            progressed = true;
        }
        if (used == read_buffer_.size() || (!progressed && used > 0)) {
            if (!send_output(used)) return false;
            progressed = progressed || used == read_buffer_.size();
            used = 0;
        }
    }
    ssh_channel ch = channel_.get();
    ended = ssh_channel_is_eof(ch) || ssh_channel_is_closed(ch) || !ssh_is_connected(s());
    return true;
}

// Writes as much of the pending input as the remote window takes now.
Status SshWorker::write_pending(bool& written) {
    written = false;
    auto& p = *pending_;
    while (p.offset < p.bytes.size()) {
        const std::size_t len = std::min(kWriteChunk, p.bytes.size() - p.offset);
        int rc = ssh_channel_write(channel_.get(), p.bytes.data() + p.offset, static_cast<uint32_t>(len));
        if (rc == SSH_ERROR) {
            std::string text = library_error();
            if (p.ack) p.ack->send(fail(text));
            pending_.reset();
            return fail(text);
        }
        p.offset += static_cast<std::size_t>(rc);
        if (static_cast<std::size_t>(rc) < len) return {};  // the window is full for now
    }
    if (p.ack) p.ack->send(Status{});
    pending_.reset();
    written = true;
    return {};
}

Status SshWorker::relay() {
    auto last_activity = Clock::now();
    for (;;) {
        // Input first: writing can pull in packets, which the read below then forwards.
        for (;;) {
            // A write the remote window holds back keeps the queue's closing out of sight; a
            // flood the UI no longer drains would otherwise hold the connection until idle.
            if (pending_ && handle_dropped_) {
                ssh_channel_send_eof(channel_.get());
                return {};
            }
            if (!pending_) {
                auto next = config_.input.try_recv();
                if (next.state == channels::RecvState::Closed) {
                    ssh_channel_send_eof(channel_.get());
                    return {};
                }
                if (next.state == channels::RecvState::Empty) break;
                if (next.value->window) {
                    // Sent without waiting for a reply: the shell sees SIGWINCH either way.
                    ssh_channel_change_pty_size(channel_.get(), next.value->window->columns, next.value->window->rows);
                    continue;
                }
                pending_ = PendingWrite{std::move(next.value->bytes), 0, std::move(next.value->ack)};
            }
            if (ssh_channel_is_closed(channel_.get())) break;
            bool written = false;
            if (auto w = write_pending(written); !w) return w;
            if (!written) break;
            last_activity = Clock::now();
        }
        bool ended = false;
        if (!forward_output(ended)) return {};
        if (ended) return {};

        const auto idle_until = last_activity + config_.timeouts.inactivity;
        const auto left = idle_until - Clock::now();
        if (left <= Clock::duration::zero()) return {};
        bool socket_ready = false;
        wait(static_cast<int>(
                 std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 24LL * 3600 * 1000)),
             &socket_ready);
        if (socket_ready) last_activity = Clock::now();
    }
}

}  // namespace

void run_ssh_session(SshSessionConfig config) {
    SshWorker worker(config);
    Status outcome = worker.run();
    if (worker.handle_dropped()) {
        worker.finish_after_drop();
        return;
    }
    if (!outcome && config.status->get().kind != SessionStatus::Kind::Failed) {
        config.status->set(SessionStatus::failed(outcome.error()));
    }
}

}  // namespace remote
