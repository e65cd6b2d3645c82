/*
 * Connects to a host by trying each address getaddrinfo returns, in turn. connect_tcp resolves the
 * name, gives each address its own deadline, and gathers a reason for every failed address into
 * one message. try_address opens a non-blocking socket and polls it, together with the optional
 * wake descriptor, until it connects, fails, runs out of time or stop says to give up.
 * TcpConnection owns the descriptor and closes it unless release hands it on.
 */
#include "ssh/address_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace remote {
namespace {

using Clock = std::chrono::steady_clock;

// unique_ptr never calls its deleter on null, so a lookup that left raw null frees nothing.
struct AddressListFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

// Whole seconds, rounded up: a bound measured from "now" falls a hair short of its round figure.
std::string seconds_text(Clock::duration d) {
    // Example: 2.9996 s is reported as 3 seconds, and anything under a second, even negative,
    // reads as 1 second.
    const long long s = std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(d).count());
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

std::string numeric_host(const addrinfo& a) {
    std::array<char, NI_MAXHOST> text{};
    // NI_NUMERICHOST gives the address in numeric form without a reverse lookup.
    if (::getnameinfo(a.ai_addr, a.ai_addrlen, text.data(), text.size(), nullptr, 0, NI_NUMERICHOST) != 0) {
        return "an address of unknown form";
    }
    return text.data();
}

enum class Attempt { Connected, Failed, Stopped };

// One address: starts the connection without blocking and waits for its answer until `until`.
Attempt try_address(const addrinfo& a, Clock::time_point until, const TcpConnectWatch& watch, TcpConnection& out,
                    std::string& why) {
    // Kept for the message, so it names the whole wait this address was given.
    const auto given = until - Clock::now();
    TcpConnection socket(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
    if (!socket.connected()) {
        why = errno_text(errno);
        return Attempt::Failed;
    }
    // An immediate success skips polling.
    if (::connect(socket.fd(), a.ai_addr, a.ai_addrlen) == 0) {
        out = std::move(socket);
        return Attempt::Connected;
    }
    if (errno != EINPROGRESS) {
        why = errno_text(errno);
        return Attempt::Failed;
    }
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) {
            why = "no answer within " + seconds_text(given);
            return Attempt::Failed;
        }
        std::array<pollfd, 2> fds{};
        fds[0] = {socket.fd(), POLLOUT, 0};
        fds[1] = {watch.wake_fd, POLLIN, 0};
        // The wake descriptor is polled only when one is set. The timeout is rounded up so that a
        // sub-millisecond remainder does not become a zero timeout and spin.
        const int n = ::poll(fds.data(), watch.wake_fd >= 0 ? 2 : 1,
                             static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        // An interrupted poll retries with the time recomputed above.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = errno_text(errno);
            return Attempt::Failed;
        }
        // The wake descriptor is checked first; when stop answers false, the loop goes on waiting.
        if (n > 0 && fds[1].revents != 0 && watch.stop && watch.stop()) return Attempt::Stopped;
        if (n > 0 && fds[0].revents != 0) {
            int err = 0;
            socklen_t len = sizeof err;
            // Once the socket is writable, SO_ERROR gives the outcome of the pending connect.
            if (::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            if (err == 0) {
                out = std::move(socket);
                return Attempt::Connected;
            }
            why = errno_text(err);
            return Attempt::Failed;
        }
    }
}

}  // namespace

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        // Closes the held socket before taking the other's; the self check keeps a self-move from
        // closing its own.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    if (fd_ >= 0) ::close(fd_);
}

int TcpConnection::release() {
    return std::exchange(fd_, -1);
}

Result<TcpConnection> connect_tcp(const std::string& host, std::uint16_t port, const TcpConnectLimits& limits,
                                  const TcpConnectWatch& watch) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // AI_NUMERICSERV because the port is passed as its decimal text.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* raw = nullptr;
    // The resolver blocks and cannot be woken; a dropped handle is noticed after it answers.
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw);
    // Wrapped before the error check so the list is freed on every path.
    AddressList list(raw);
    if (rc != 0) {
        // EAI_SYSTEM means the reason is in errno.
        return fail("cannot resolve " + host + ": " + (rc == EAI_SYSTEM ? errno_text(errno) : ::gai_strerror(rc)));
    }

    struct Failure {
        std::string address;  // numeric
        bool v6 = false;
        std::string why;
    };
    std::vector<Failure> failures;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        const auto now = Clock::now();
        // The first address is always tried, even after the deadline; later ones stop once it has
        // passed.
        if (!failures.empty() && now >= limits.deadline) break;
        // Example: with the deadline 10 s away, per_address 3 s and two addresses, the first waits
        // up to 3 s and the second until the deadline.
        const auto until =
            a->ai_next == nullptr ? limits.deadline : std::min(limits.deadline, now + limits.per_address);
        TcpConnection connection;
        std::string why;
        switch (try_address(*a, until, watch, connection, why)) {
            case Attempt::Connected: return connection;
            // Stopping is not an error: the caller gets a TcpConnection that is not connected.
            case Attempt::Stopped: return TcpConnection{};
            case Attempt::Failed: break;
        }
        failures.push_back({numeric_host(*a), a->ai_family == AF_INET6, std::move(why)});
    }
    std::string sentence = host + " port " + std::to_string(port) + ": ";
    // Reached only when the name resolved to an empty list, since each address tried either
    // returns or adds a failure.
    if (failures.empty()) return fail(sentence + "no address to connect to");
    // A literal address needs no repeating.
    if (failures.size() == 1 && failures.front().address == host) return fail(sentence + failures.front().why);
    for (std::size_t i = 0; i < failures.size(); ++i) {
        const Failure& f = failures[i];
        // IPv6 addresses are bracketed so their colons stand apart from the ": " separators.
        sentence += (i == 0 ? "" : "; ") + (f.v6 ? "[" + f.address + "]" : f.address) + ": " + f.why;
    }
    return fail(sentence);
}

}  // namespace remote
