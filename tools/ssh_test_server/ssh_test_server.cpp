/*
 * Runs a loopback SSH server for tests with libssh. It generates a fresh Ed25519 host key on each
 * construction and accepts connections one after another on a background thread. Password
 * authentication is the only method. Every attempt is counted and its user name is recorded under
 * a mutex. One session channel per connection is allowed; it accepts pty and shell requests,
 * echoes data back, and counts EOFs. A pipe carries the stop signal: the destructor writes to it,
 * and both the accept loop and the per-connection loop poll it.
 */
#include "tools/ssh_test_server/ssh_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/callbacks.h>
#include <libssh/server.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

// Per-connection state reached from libssh's C callbacks.
struct SshTestServerCallbacks {
    SshTestServer* server = nullptr;
    ssh_channel channel = nullptr;
    bool authenticated = false;
    ssh_channel_callbacks_struct channel_cb{};

    // Runs once per password attempt, whether it succeeds or fails; the user list is guarded by
    // the mutex because `users_seen` reads it from other threads.
    static int auth_password(ssh_session, const char* user, const char* password, void* self) {
        auto* c = static_cast<SshTestServerCallbacks*>(self);
        c->server->password_attempts_++;
        {
            std::lock_guard lock(c->server->mutex_);
            c->server->users_.emplace_back(user);
        }
        if (c->server->password_ == password) {
            c->authenticated = true;
            return SSH_AUTH_SUCCESS;
        }
        return SSH_AUTH_DENIED;
    }

    static ssh_channel open_session(ssh_session session, void* self) {
        auto* c = static_cast<SshTestServerCallbacks*>(self);
        // A second session channel on the same connection is refused by returning null.
        if (c->channel != nullptr) return nullptr;
        c->channel = ssh_channel_new(session);
        ssh_callbacks_init(&c->channel_cb);
        // The callbacks struct lives in the per-connection state, so its address stays valid for
        // as long as the session it is set on.
        c->channel_cb.userdata = c;
        c->channel_cb.channel_pty_request_function = [](ssh_session, ssh_channel, const char*, int, int, int, int,
                                                        void*) { return 0; };
        c->channel_cb.channel_shell_request_function = [](ssh_session, ssh_channel, void*) { return 0; };
        c->channel_cb.channel_data_function = [](ssh_session, ssh_channel channel, void* data, uint32_t len, int,
                                                 void*) -> int {
            // Echoes each chunk back unchanged and reports it as fully consumed.
            ssh_channel_write(channel, data, len);
            return static_cast<int>(len);
        };
        c->channel_cb.channel_eof_function = [](ssh_session, ssh_channel, void* state) {
            static_cast<SshTestServerCallbacks*>(state)->server->eofs_seen_++;
        };
        ssh_set_channel_callbacks(c->channel, &c->channel_cb);
        return c->channel;
    }
};

namespace {

[[noreturn]] void die(const char* what) {
    throw std::runtime_error(std::string("ssh test server: ") + what);
}

}  // namespace

SshTestServer::SshTestServer(std::string password) : password_(std::move(password)) {
    ssh_key key = nullptr;
    // A new key each time, so clients cannot have it in their known hosts beforehand; its public
    // half is kept in `public_key_`.
    if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) die("cannot generate a host key");
    if (ssh_pki_export_privkey_to_pubkey(key, &public_key_) != SSH_OK) die("cannot export the host key");
    bind_ = ssh_bind_new();
    // The bind owns the key from here on.
    if (ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) die("cannot set the host key");

    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 on loopback lets the kernel choose a port; getsockname reads it back for `port_`.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        die("cannot listen on loopback");
    }
    port_ = ntohs(addr.sin_port);
    if (::pipe2(stop_fds_, O_CLOEXEC) != 0) die("cannot create a pipe");
    thread_ = std::thread([this] { serve(); });
}

SshTestServer::~SshTestServer() {
    // The byte is never read back, so the stop pipe stays readable and every later poll in both
    // serving loops sees it.
    [[maybe_unused]] auto n = ::write(stop_fds_[1], "x", 1);
    thread_.join();
    ::close(stop_fds_[0]);
    ::close(stop_fds_[1]);
    ::close(listen_fd_);
    ssh_bind_free(bind_);
    ssh_key_free(public_key_);
}

std::vector<std::string> SshTestServer::users_seen() const {
    std::lock_guard lock(mutex_);
    return users_;
}

void SshTestServer::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // Stop wins over a pending connection when both are ready.
        if (fds[1].revents != 0) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Connections are served one at a time; the next accept waits until this one ends.
        if (fd >= 0) serve_connection(fd);
    }
}

void SshTestServer::serve_connection(int fd) {
    ssh_session session = ssh_new();
    // Lives on this frame until after ssh_free, so libssh's callbacks never reach freed state.
    SshTestServerCallbacks state;
    state.server = this;
    ssh_server_callbacks_struct server_cb{};
    server_cb.userdata = &state;
    server_cb.auth_password_function = &SshTestServerCallbacks::auth_password;
    server_cb.channel_open_request_session_function = &SshTestServerCallbacks::open_session;
    ssh_callbacks_init(&server_cb);

    if (ssh_bind_accept_fd(bind_, session, fd) == SSH_OK) {
        ssh_set_server_callbacks(session, &server_cb);
        ssh_set_auth_methods(session, SSH_AUTH_METHOD_PASSWORD);
        if (ssh_handle_key_exchange(session) == SSH_OK) {
            ssh_event event = ssh_event_new();
            ssh_event_add_session(event, session);
            // Served until the client goes or the server stops.
            for (;;) {
                pollfd stop{stop_fds_[0], POLLIN, 0};
                // A zero timeout only checks the stop pipe; the 100 ms dopoll below bounds how
                // long a stop can go unnoticed.
                if (::poll(&stop, 1, 0) > 0) break;
                if (ssh_event_dopoll(event, 100) == SSH_ERROR) break;
                // Once the client sends EOF the server closes its side of the channel, but the
                // session stays in the loop until it errors or the server stops.
                if (state.channel != nullptr && ssh_channel_is_eof(state.channel) &&
                    !ssh_channel_is_closed(state.channel)) {
                    ssh_channel_close(state.channel);
                }
            }
            ssh_event_remove_session(event, session);
            ssh_event_free(event);
        }
    } else {
        ::close(fd);
    }
    ssh_disconnect(session);
    ssh_free(session);
}

}  // namespace testsupport
