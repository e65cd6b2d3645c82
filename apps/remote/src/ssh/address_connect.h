#pragma once
// Reaching a host over TCP by name. Every address the name resolves to is tried in the
// resolver's order, each for a bounded time, so an address that never answers (a broken IPv6
// route) costs seconds rather than all the time allowed for connecting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.h"

namespace remote {

struct TcpConnectLimits {
    std::chrono::steady_clock::time_point deadline;  // for all the addresses together
    std::chrono::milliseconds per_address;           // for each but the last, which has the rest
};

// A descriptor watched besides the socket. Each time it is readable `stop` is asked whether to
// give up; it must drain the descriptor.
struct TcpConnectWatch {
    int wake_fd = -1;
    std::function<bool()> stop;
};

// A connected non-blocking socket, closed with this object unless released; none when the
// watch asked to stop.
class TcpConnection {
public:
    TcpConnection() = default;
    explicit TcpConnection(int fd) : fd_(fd) {}
    TcpConnection(TcpConnection&& other) noexcept : fd_(other.release()) {}
    TcpConnection& operator=(TcpConnection&& other) noexcept;
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Hands the socket over: closing it is then someone else's job.
    int release();

private:
    int fd_ = -1;
};

// Resolves `host` and connects to its addresses one after another until one answers. The
// failure names the host and port and, per address tried, why it failed.
Result<TcpConnection> connect_tcp(const std::string& host, std::uint16_t port, const TcpConnectLimits& limits,
                                  const TcpConnectWatch& watch);

}  // namespace remote
