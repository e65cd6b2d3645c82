#pragma once
// What the SSH session tests share: waiting with a generous bound, a session's settled status,
// and the login name of the user running the tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "ssh/ssh_session.h"

namespace remote {
inline void PrintTo(const SessionStatus& s, std::ostream* os) {
    *os << session_status_name(s.kind) << (s.sentence.empty() ? "" : " \"" + s.sentence + "\"");
}
}  // namespace remote

namespace remote::ssh_testing {

template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline SessionStatus settled(const SshSession& s, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    eventually([&] { return s.status().kind != SessionStatus::Kind::Connecting; }, limit);
    return s.status();
}

inline std::string current_user() {
    return ::getpwuid(::getuid())->pw_name;
}

// A socket listening on 127.0.0.1 at a port of its own, which `port` receives.
inline int listen_on_loopback(int backlog, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, backlog);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace remote::ssh_testing
