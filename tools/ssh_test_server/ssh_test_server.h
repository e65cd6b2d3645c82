#pragma once
// An SSH server inside the test process, on 127.0.0.1 and a port of its own: accepts one
// password, opens session channels with a pseudo-terminal and a shell, and echoes every byte
// it receives. Connections are served one after another on a thread of the server's own.
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class SshTestServer {
public:
    explicit SshTestServer(std::string password);
    ~SshTestServer();
    SshTestServer(const SshTestServer&) = delete;
    SshTestServer& operator=(const SshTestServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The public half of the host key generated for this server.
    ssh_key host_public_key() const { return public_key_; }

    int password_attempts() const { return password_attempts_.load(); }
    // How many clients sent end of file on their channel.
    int eofs_seen() const { return eofs_seen_.load(); }
    std::vector<std::string> users_seen() const;

private:
    void serve();
    void serve_connection(int fd);

    std::string password_;
    std::uint16_t port_ = 0;
    int listen_fd_ = -1;
    int stop_fds_[2] = {-1, -1};
    ssh_bind bind_ = nullptr;
    ssh_key public_key_ = nullptr;
    std::atomic<int> password_attempts_{0};
    std::atomic<int> eofs_seen_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> users_;
    std::thread thread_;

    friend struct SshTestServerCallbacks;
};

}  // namespace testsupport
