#pragma once
// The TCP edge of a device route: reaching a published address, listening for viewers, and a
// non-blocking pump that moves a route's bytes while watching a wake descriptor. Addresses are
// numeric "ip:port" or "[ipv6]:port" text as devices publish them.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace host {

// A connected, non-blocking socket; the first address that answers within `timeout` wins.
base::Result<int> connect_to_any(const std::vector<std::string>& addresses, std::chrono::milliseconds timeout);

// A listening socket on every interface; port 0 picks a free one.
base::Result<int> listen_for_viewers(std::uint16_t port);
std::uint16_t bound_port(int fd);

// What one turn of a route's loop saw.
struct PumpTurn {
    std::vector<std::uint8_t> received;
    bool closed = false;  // the peer closed or the connection failed
};

// Owns one connected socket. Output that the socket cannot take yet waits here; while any
// waits, `idle()` is false and the owner makes no more.
class LinkSocket {
public:
    explicit LinkSocket(int fd) : fd_(fd) {}
    ~LinkSocket();
    LinkSocket(const LinkSocket&) = delete;
    LinkSocket& operator=(const LinkSocket&) = delete;

    void queue(std::vector<std::uint8_t> bytes);
    bool idle() const { return pending_.size() == sent_; }
    // Bytes handed over that have not reached the peer yet: waiting here and in the kernel.
    std::size_t waiting_bytes() const;

    // Writes what it can, then waits up to `timeout` for input, room or the wake descriptor.
    PumpTurn turn(int wake_fd, std::chrono::milliseconds timeout);

private:
    bool flush();

    int fd_;
    std::vector<std::uint8_t> pending_;
    std::size_t sent_ = 0;
    bool failed_ = false;
};

}  // namespace host
