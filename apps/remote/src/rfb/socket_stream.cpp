/*
 * Wraps a connected TCP socket as the RFB byte stream. Reads go through a buffer that non-blocking
 * recv fills, and writes loop on non-blocking send. Both wait in poll slices of at most 100 ms, so
 * an abandoned session or an expired deadline is seen between slices. Each failure records a
 * StreamFault and then returns its message. connect_vnc resolves the host and returns a stream
 * over the first address that connects. wait lets a caller idle until data arrives, the wake
 * descriptor fires or the timeout passes.
 */
#include "rfb/socket_stream.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace remote {

namespace {

constexpr std::chrono::milliseconds kPollSlice{100};
constexpr const char* kTimedOut = "Connection timed out";
constexpr const char* kAbandoned = "the VNC session was closed";

std::string errno_sentence(int err) {
    if (err == ECONNREFUSED) return "Connection refused";
    if (err == ETIMEDOUT) return kTimedOut;
    return std::strerror(err);
}

}  // namespace

// The read buffer is sized once here and keeps that size.
SocketStream::SocketStream(int fd) : fd_(fd), buffer_(kReadBufferBytes) {}

SocketStream::~SocketStream() {
    if (fd_ >= 0) ::close(fd_);
}

SocketStream::SocketStream(SocketStream&& other) noexcept
    : ByteReader(other),
      ByteWriter(other),
      fd_(other.fd_),
      stall_limit_(other.stall_limit_),
      deadline_(other.deadline_),
      abandoned_(std::move(other.abandoned_)),
      buffer_(std::move(other.buffer_)),
      buffered_begin_(other.buffered_begin_),
      buffered_end_(other.buffered_end_) {
    // The moved-from stream gives up the descriptor, so its destructor closes nothing, and it
    // holds no buffered bytes.
    other.fd_ = -1;
    other.buffered_begin_ = other.buffered_end_ = 0;
}

Status SocketStream::wait_for(short events) {
    // The stall limit counts from each call, so any progress restarts it. The optional absolute
    // deadline cuts in first whenever it is earlier.
    auto stalled_at = Clock::now() + stall_limit_;
    for (;;) {
        if (abandoned()) {
            set_fault(StreamFault::Abandoned);
            return fail(kAbandoned);
        }
        auto now = Clock::now();
        auto limit = deadline_ ? std::min(stalled_at, *deadline_) : stalled_at;
        if (now >= limit) {
            set_fault(StreamFault::TimedOut);
            return fail(kTimedOut);
        }
        // With 250 ms left, poll runs for 100, 100 and then 50 ms.
        auto slice = std::min<Clock::duration>(limit - now, kPollSlice);
        // Rounded up, so a remainder under a millisecond still waits instead of polling with zero.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
        pollfd p{fd_, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(ms));
        if (n < 0) {
            if (errno == EINTR) continue;
            set_fault(StreamFault::Other);
            return fail(errno_sentence(errno));
        }
        // A slice that ends with nothing ready loops back to check abandonment and the limit
        // again.
        if (n > 0) return {};
    }
}

Result<std::size_t> SocketStream::receive(std::span<std::uint8_t> out) {
    if (abandoned()) {
        set_fault(StreamFault::Abandoned);
        return fail(kAbandoned);
    }
    for (;;) {
        ssize_t n = ::recv(fd_, out.data(), out.size(), MSG_DONTWAIT);
        // A return of 0 means the peer closed the connection, and it is passed on as 0 bytes.
        if (n >= 0) return static_cast<std::size_t>(n);
        // The socket is polled only after recv reports it would block.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto s = wait_for(POLLIN); !s) return std::move(s).take_error();
            continue;
        }
        if (errno == EINTR) continue;
        set_fault(errno == ETIMEDOUT ? StreamFault::TimedOut : StreamFault::Other);
        return fail(errno_sentence(errno));
    }
}

Result<std::size_t> SocketStream::read_some(std::span<std::uint8_t> out) {
    if (buffered_begin_ == buffered_end_) {
        // A request at least as large as the buffer is received directly, skipping a copy. A
        // closed connection or an error returns without touching the buffered range.
        if (out.size() >= buffer_.size()) return receive(out);
        auto got = receive(buffer_);
        if (!got || *got == 0) return got;
        buffered_begin_ = 0;
        buffered_end_ = *got;
    }
    // May return fewer bytes than asked: at most what the buffer holds.
    const std::size_t n = std::min(out.size(), buffered_end_ - buffered_begin_);
    std::memcpy(out.data(), buffer_.data() + buffered_begin_, n);
    buffered_begin_ += n;
    return n;
}

const std::uint8_t* SocketStream::borrow(std::size_t n) {
    // Consumes nothing and returns null unless n bytes are already buffered. The pointer stays
    // valid until the next refill of the buffer.
    if (buffered_end_ - buffered_begin_ < n) return nullptr;
    const std::uint8_t* lent = buffer_.data() + buffered_begin_;
    buffered_begin_ += n;
    return lent;
}

Status SocketStream::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (auto s = wait_for(POLLOUT); !s) return s;
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        // A would-block result retries through wait_for at the top of the loop.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        set_fault(errno == ETIMEDOUT ? StreamFault::TimedOut : StreamFault::Other);
        return fail(errno_sentence(errno));
    }
    return {};
}

Result<SocketStream::Readiness> SocketStream::wait(std::chrono::milliseconds timeout, int wake_fd) {
    // Bytes already buffered count as data at once, because polling the socket would not report
    // them.
    if (buffered_begin_ < buffered_end_) return Readiness::Data;
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
        // A negative wake_fd polls only the socket.
        int n = ::poll(p, wake_fd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            set_fault(StreamFault::Other);
            return fail(errno_sentence(errno));
        }
        if (n == 0) return Readiness::Idle;
        // Hang-ups and errors count as data: the read that follows reports them.
        if (p[0].revents != 0) return Readiness::Data;
        return Readiness::Woken;
    }
}

Result<SocketStream> connect_vnc(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port is passed as a number, so no service lookup takes place.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        // An unknown host and a host without addresses give the same message.
        if (rc == EAI_NONAME || rc == EAI_NODATA) return fail("could not resolve to any addresses");
        return fail(rc == EAI_SYSTEM ? errno_sentence(errno) : std::string(gai_strerror(rc)));
    }
    std::string last_error = "could not resolve to any addresses";
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last_error = errno_sentence(errno);
            continue;
        }
        int r;
        do r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
            ::freeaddrinfo(list);
            int one = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return SocketStream(fd);
        }
        last_error = errno_sentence(errno);
        ::close(fd);
    }
    ::freeaddrinfo(list);
    // Reports the error from the last address tried.
    return fail(last_error);
}

}  // namespace remote
