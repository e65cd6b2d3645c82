/*
 * Runs a one-connection RFB server on a loopback port for tests, driven by a script function on
 * its own thread. `bind_loopback` picks a free port, the `ScriptedRfbServer` constructor starts
 * listening, and the thread hands the accepted socket to the script as a `ServerConnection`. The
 * script uses `send` and `read` to follow the protocol byte by byte. `accept_handshake` and
 * `read_client_message` are built on those two. Every read has a deadline, so a client that goes
 * quiet makes a call return empty instead of blocking.
 */
#include "tools/rfbtest/scripted_rfb_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "rfb/messages.h"
#include "rfb/pixel_format.h"
#include "rfb/protocol_numbers.h"
#include "tools/rfbtest/wire_builder.h"

namespace rfbtest {

namespace {

// Binds to port 0, so the kernel picks a free loopback port; getsockname then reports which one it
// chose.
int bind_loopback(std::uint16_t& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a loopback socket");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

bool ServerConnection::send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a peer that already closed give an error here instead of raising
        // SIGPIPE in the test process.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> ServerConnection::read(std::size_t n, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> out(n);
    std::size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (done < n) {
        // The remaining time is recomputed on each pass, so partial reads and poll wakeups all
        // share one overall deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout or error just loops; the deadline check above then ends the wait.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t got = ::recv(fd_, out.data() + done, n - done, 0);
        // Zero from recv means the client closed, so a short message yields nothing rather than a
        // partial vector.
        if (got <= 0) return std::nullopt;
        done += static_cast<std::size_t>(got);
    }
    return out;
}

bool ServerConnection::wait_closed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char sink[4096];
        // Data the client sends is read and thrown away; only recv reporting end of stream (or an
        // error) counts as closed.
        if (::recv(fd_, sink, sizeof sink, 0) <= 0) return true;
    }
}

bool ServerConnection::accept_handshake(std::uint16_t width, std::uint16_t height) {
    if (!send(Wire().text("RFB 003.008\n").bytes)) return false;
    auto version = read(12);
    if (!version || *version != Wire().text("RFB 003.008\n").bytes) return false;
    // Offers exactly one security type, 1 (None); the client must choose it and gets a zero
    // SecurityResult.
    if (!send({1, 1})) return false;
    auto choice = read(1);
    if (!choice || (*choice)[0] != 1) return false;
    if (!send(Wire().u32(0).bytes)) return false;
    auto client_init = read(1);
    // The ClientInit byte must be 1, which means the client asked for a shared session.
    if (!client_init || (*client_init)[0] != 1) return false;
    if (!send(Wire().server_init(width, height, "scripted").bytes)) return false;
    auto pixel_format = read(20);
    auto encodings_head = read(4);
    if (!pixel_format || !encodings_head) return false;
    // Bytes 2 and 3 of the SetEncodings header hold the big-endian encoding count; a count of 3,
    // for example, reads 12 bytes.
    auto encodings = read(std::size_t{4} * ((std::size_t{(*encodings_head)[2]} << 8) | (*encodings_head)[3]));
    auto request = read(10);
    // The first request must be non-incremental and cover the whole framebuffer, exactly as
    // `encode_framebuffer_update_request` serialises it.
    return encodings && request && *request == remote::encode_framebuffer_update_request(false, 0, 0, width, height);
}

std::optional<std::vector<std::uint8_t>> ServerConnection::read_client_message(std::chrono::milliseconds timeout) {
    auto type = read(1, timeout);
    if (!type) return std::nullopt;
    std::size_t rest = 0;
    switch ((*type)[0]) {
        // Each `rest` is the message's fixed length minus the type byte. A SetEncodings message,
        // for example, is 4 bytes, with the count at indices 2 and 3. An unknown type returns
        // nothing after its type byte has been consumed.
        case remote::rfb::client_message::kSetEncodings: rest = 3; break;
        case remote::rfb::client_message::kFramebufferUpdateRequest: rest = 9; break;
        case remote::rfb::client_message::kKeyEvent: rest = 7; break;
        case remote::rfb::client_message::kPointerEvent: rest = 5; break;
        case remote::rfb::client_message::kSetDesktopSize: rest = 7; break;
        case remote::rfb::client_message::kClientCutText: rest = 7; break;
        case remote::rfb::client_message::kEnableContinuousUpdates: rest = 9; break;
        case remote::rfb::client_message::kClientFence: rest = 8; break;
        default: return std::nullopt;
    }
    auto body = read(rest, timeout);
    if (!body) return std::nullopt;
    type->insert(type->end(), body->begin(), body->end());
    if ((*type)[0] == remote::rfb::client_message::kSetEncodings) {
        // Then four bytes for each encoding.
        auto list = read(std::size_t{4} * ((std::size_t{(*type)[2]} << 8) | (*type)[3]), timeout);
        if (!list) return std::nullopt;
        type->insert(type->end(), list->begin(), list->end());
    }
    if ((*type)[0] == remote::rfb::client_message::kSetDesktopSize) {
        // Then one 16-byte entry for each screen.
        auto screens = read(std::size_t{16} * (*type)[6], timeout);
        if (!screens) return std::nullopt;
        type->insert(type->end(), screens->begin(), screens->end());
    }
    if ((*type)[0] == remote::rfb::client_message::kClientFence) {
        // Index 8 is the fence payload length, a single byte.
        auto payload = read((*type)[8], timeout);
        if (!payload) return std::nullopt;
        type->insert(type->end(), payload->begin(), payload->end());
    }
    if ((*type)[0] == remote::rfb::client_message::kClientCutText) {
        const std::size_t length = (std::size_t{(*type)[4]} << 24) | (std::size_t{(*type)[5]} << 16) |
                                   (std::size_t{(*type)[6]} << 8) | (*type)[7];
        // Lengths above 1 MiB end the read before any text is consumed, leaving those bytes unread
        // on the socket.
        if (length > (std::size_t{1} << 20)) return std::nullopt;
        auto text = read(length, timeout);
        if (!text) return std::nullopt;
        type->insert(type->end(), text->begin(), text->end());
    }
    return type;
}

ScriptedRfbServer::ScriptedRfbServer(std::function<void(ServerConnection&)> script) {
    listener_ = bind_loopback(port_);
    ::listen(listener_, 1);
    // The port is already bound and listening before the thread starts, so `port()` is usable as
    // soon as the constructor returns.
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd p{listener_, POLLIN, 0};
        // Waits at most 10 seconds for the one client; without it the thread ends and the script
        // never runs.
        if (::poll(&p, 1, 10000) <= 0) return;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        ServerConnection connection(fd);
        script(connection);
        ::close(fd);
    });
}

ScriptedRfbServer::~ScriptedRfbServer() {
    // Blocks until the script returns, or until the 10-second accept wait runs out.
    thread_.join();
    ::close(listener_);
}

std::uint16_t unused_port() {
    std::uint16_t port = 0;
    int fd = bind_loopback(port);
    ::close(fd);  // bound but never listening: connections to it are refused
    return port;
}

}  // namespace rfbtest
