#pragma once
// A connected TCP stream for the VNC worker: blocking reads and writes bounded by a stall
// limit and an optional deadline, and ended early when the session is abandoned. Reads go
// through a bounded buffer, so small fields cost no system call each; the socket is polled
// only when a read would block, and large reads go straight into the caller's memory.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rfb/stream.h"

namespace remote {

class SocketStream final : public ByteReader, public ByteWriter {
public:
    using Clock = std::chrono::steady_clock;

    explicit SocketStream(int fd);
    ~SocketStream() override;
    SocketStream(SocketStream&& other) noexcept;
    SocketStream& operator=(SocketStream&&) = delete;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    // Longest wait for the next byte (read) or for room (write) before "Connection timed out".
    void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ = limit; }
    // A point after which every write, and every read that has to wait, fails with "Connection
    // timed out".
    void set_deadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }
    // When the flag becomes true, waiting reads and writes stop within about 100 ms.
    void set_abandon_flag(std::shared_ptr<const std::atomic<bool>> flag) { abandoned_ = std::move(flag); }

    // Bytes held for reading; reads of at least this size bypass the buffer.
    static constexpr std::size_t kReadBufferBytes = 64 * 1024;

    enum class Readiness { Data, Woken, Idle };
    // Waits up to `timeout` for server bytes or for `wake_fd` (may be -1) to become readable;
    // bytes already buffered are ready at once.
    Result<Readiness> wait(std::chrono::milliseconds timeout, int wake_fd);

    Status write_all(std::span<const std::uint8_t> bytes) override;
    int fd() const { return fd_; }

protected:
    Result<std::size_t> read_some(std::span<std::uint8_t> out) override;
    const std::uint8_t* borrow(std::size_t n) override;

private:
    // One recv into `out`, waiting only when nothing is there yet; 0 at the end of the stream.
    Result<std::size_t> receive(std::span<std::uint8_t> out);
    // Polls fd_ for `events` in slices of at most 100 ms until ready, stalled or abandoned.
    Status wait_for(short events);
    bool abandoned() const { return abandoned_ && abandoned_->load(std::memory_order_acquire); }

    int fd_ = -1;
    std::chrono::milliseconds stall_limit_{std::chrono::seconds(30)};
    std::optional<Clock::time_point> deadline_;
    std::shared_ptr<const std::atomic<bool>> abandoned_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_begin_ = 0;
    std::size_t buffered_end_ = 0;
};

// Resolves host and port, tries each address in order, enables TCP_NODELAY on the first that
// connects. Refused and timed-out connections have the sentences "Connection refused" and
// "Connection timed out".
Result<SocketStream> connect_vnc(const std::string& host, std::uint16_t port);

}  // namespace remote
