/*
 * Wraps POSIX sockets for a route. Numeric addresses are parsed by hand, connected without
 * blocking under a poll timeout, and tried in order, and a dual-stack listener accepts viewers.
 * LinkSocket keeps unsent output in one buffer with a send offset and writes it at the start of
 * each turn. It then polls the socket together with a wake descriptor and drains whatever arrived.
 * waiting_bytes adds the kernel's unsent count to the local remainder.
 */
#include "host/link/link_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace host {
namespace {

std::string system_text(int err) {
    return std::generic_category().message(err);
}

// Bracketed text splits at "]:", so "[::1]:80" gives host "::1" and port "80". Otherwise the last
// colon splits, so "::1:80" also reads as host "::1" and port "80". Host names are never resolved,
// because inet_pton accepts only numeric forms.
bool parse_address(const std::string& text, sockaddr_storage& out, socklen_t& length) {
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Allowing only digits, at most five of them, keeps std::stoul from throwing. The range check
    // then rejects 0 and values such as 99999.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return false;
    std::memset(&out, 0, sizeof out);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    // The same storage is viewed as both families. IPv4 is tried first, and length tells connect
    // which view was filled.
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(number));
        length = sizeof *v4;
        return true;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(number));
        length = sizeof *v6;
        return true;
    }
    return false;
}

base::Result<int> connect_one(const std::string& address, std::chrono::milliseconds timeout) {
    sockaddr_storage target{};
    socklen_t length = 0;
    if (!parse_address(address, target, length)) return base::fail(address + " is not an address");
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::fail(system_text(errno));
    // A non-blocking connect normally returns EINPROGRESS; any other error fails this address at
    // once.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), length) != 0 && errno != EINPROGRESS) {
        const int err = errno;
        ::close(fd);
        return base::fail(address + ": " + system_text(err));
    }
    pollfd p{fd, POLLOUT, 0};
    // POLLOUT signals completion whether the connect succeeded or not, so SO_ERROR must be read to
    // tell them apart. A poll timeout becomes ETIMEDOUT, and a poll failure keeps its errno.
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    int err = 0;
    socklen_t err_length = sizeof err;
    if (ready <= 0) {
        err = ready == 0 ? ETIMEDOUT : errno;
    } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_length) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::close(fd);
        return base::fail(address + ": " + system_text(err));
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

base::Result<int> connect_to_any(const std::vector<std::string>& addresses, std::chrono::milliseconds timeout) {
    if (addresses.empty()) return base::fail("The device has published no address to reach it at");
    std::string tried;
    for (const std::string& address : addresses) {
        auto fd = connect_one(address, timeout);
        if (fd) return fd;
        // Each address's error is kept, joined by "; ", so the final message says why every
        // address failed.
        tried += (tried.empty() ? "" : "; ") + fd.error();
    }
    return base::fail("Could not reach the device: " + tried);
}

base::Result<int> listen_for_viewers(std::uint16_t port) {
    // One IPv6 socket with IPV6_V6ONLY turned off also accepts IPv4 peers as mapped addresses.
    // SO_REUSEADDR lets the port be bound again while earlier connections on it linger.
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::fail("Could not listen for viewers: " + system_text(errno));
    const int on = 1, off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd, 8) != 0) {
        const int err = errno;
        ::close(fd);
        return base::fail("Could not listen for viewers on port " + std::to_string(port) + ": " + system_text(err));
    }
    return fd;
}

// Reports the port the kernel picked after a bind to port 0, read through the IPv6 layout that
// listen_for_viewers uses. Returns 0 when getsockname fails.
std::uint16_t bound_port(int fd) {
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin6_port);
}

LinkSocket::~LinkSocket() {
    ::close(fd_);
}

// When nothing is pending, the new bytes replace the buffer and the offset resets. Otherwise they
// are appended after the unsent tail, which keeps their order. The already-sent prefix is
// discarded only when flush empties the buffer.
void LinkSocket::queue(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    if (idle()) {
        pending_ = std::move(bytes);
        sent_ = 0;
    } else {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
}

// Returns false only on a real send error or a zero-byte send. A full socket (EAGAIN) returns true
// and leaves the rest for the next turn. MSG_NOSIGNAL turns a closed peer into an error instead of
// a SIGPIPE.
bool LinkSocket::flush() {
    while (!idle()) {
        const ssize_t n = ::send(fd_, pending_.data() + sent_, pending_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
    pending_.clear();
    sent_ = 0;
    return true;
}

PumpTurn LinkSocket::turn(int wake_fd, std::chrono::milliseconds timeout) {
    PumpTurn result;
    if (failed_ || !flush()) {
        failed_ = true;
        result.closed = true;
        return result;
    }
    // POLLOUT is requested only while output waits, so an idle socket does not wake the loop
    // constantly. The wake descriptor lets the wait end early, and EINTR is treated as an empty
    // turn.
    pollfd fds[2] = {{fd_, static_cast<short>(POLLIN | (idle() ? 0 : POLLOUT)), 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(timeout.count())) < 0 && errno != EINTR) {
        failed_ = true;
        result.closed = true;
        return result;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        std::uint8_t buffer[65536];
        // Reads until the socket is empty, the peer closes (recv returns 0) or an error occurs.
        // Reading stops once 1 MiB has been gathered, so a 3 MiB backlog arrives over about three
        // turns.
        while (true) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                result.received.insert(result.received.end(), buffer, buffer + n);
                if (result.received.size() >= (1u << 20)) break;  // let the owner keep up
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            failed_ = true;
            result.closed = true;
            break;
        }
    }
    return result;
}

std::size_t LinkSocket::waiting_bytes() const {
    int unsent = 0;
    // SIOCOUTQ gives the bytes still in the kernel's send queue. If the ioctl fails, only the
    // local remainder is counted.
    if (::ioctl(fd_, SIOCOUTQ, &unsent) != 0 || unsent < 0) unsent = 0;
    return pending_.size() - sent_ + static_cast<std::size_t>(unsent);
}

}  // namespace host
