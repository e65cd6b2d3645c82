#pragma once
// A scripted RFB server on loopback for worker tests: it accepts one connection and runs the
// test's script against it on a thread of its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rfbtest {

using namespace std::chrono_literals;

class ServerConnection {
public:
    explicit ServerConnection(int fd) : fd_(fd) {}
    bool send(const std::vector<std::uint8_t>& bytes);
    // Exactly n bytes, or nothing when the client closed or the time ran out.
    std::optional<std::vector<std::uint8_t>> read(std::size_t n, std::chrono::milliseconds timeout = 5000ms);
    // True when the client closes the connection within the timeout (bytes it sends are dropped).
    bool wait_closed(std::chrono::milliseconds timeout);
    // A 3.8 handshake with security None and a 32-bit ServerInit, up to and including the
    // client's first (non-incremental) update request. False when the client deviates.
    bool accept_handshake(std::uint16_t width, std::uint16_t height);
    // The next client message, whole (type byte included), by its type's length.
    std::optional<std::vector<std::uint8_t>> read_client_message(std::chrono::milliseconds timeout = 5000ms);

private:
    int fd_;
};

class ScriptedRfbServer {
public:
    explicit ScriptedRfbServer(std::function<void(ServerConnection&)> script);
    ~ScriptedRfbServer();
    ScriptedRfbServer(const ScriptedRfbServer&) = delete;
    ScriptedRfbServer& operator=(const ScriptedRfbServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A loopback port with no listener.
std::uint16_t unused_port();

}  // namespace rfbtest
