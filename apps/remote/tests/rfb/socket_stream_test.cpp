/*
 * Tests SocketStream by writing to one end of a Unix socket pair while the stream reads the other
 * end. The checks are that bytes already buffered count as ready, that reads of any size keep
 * their order across the internal buffer, and that a peer close shows only after the buffered
 * bytes are drained. Each test builds its own Pair, so no state is shared between tests.
 */
#include "rfb/socket_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace remote {
namespace {

using namespace std::chrono_literals;

// Holds the writing end and closes it on destruction, unless a test has already closed it and set
// it to -1. The stream owns fds[1].
struct Pair {
    int peer = -1;
    std::optional<SocketStream> stream;

    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
        peer = fds[0];
        stream.emplace(fds[1]);
        stream->set_stall_limit(2s);
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    // ASSERT_EQ inside a void helper returns only from the helper, so a short send fails the test
    // while the caller carries on.
    void send(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::send(peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
};

// The i / 251 term moves the sequence by one every 251 bytes. With i * 7 alone it would repeat
// every 256 bytes, and a piece placed at a wrong offset that is a multiple of 256 would go
// unnoticed. For seed 11 and i = 251: 11 + 1757 + 1 = 1769, stored as 233.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    return out;
}

TEST(SocketStream, BytesAlreadyBufferedAreReadyWithoutTheSocket) {
    Pair p;
    p.send({1, 0, 0, 0, 2, 3});
    auto first = p.stream->read_u8();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, 1);
    // The socket is empty now; what is left sits in the stream's buffer.
    auto ready = p.stream->wait(20ms, -1);
    ASSERT_TRUE(ready.ok());
    EXPECT_EQ(*ready, SocketStream::Readiness::Data);
    auto word = p.stream->read_u32();
    ASSERT_TRUE(word.ok());
    EXPECT_EQ(*word, 2u);
    const std::uint8_t* lent = p.stream->lend(1);
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(*lent, 3);
    // Once the buffer is drained, lend refuses instead of pointing past its data. The next wait
    // reports Idle because neither the buffer nor the socket holds anything.
    EXPECT_EQ(p.stream->lend(1), nullptr) << "lent bytes it does not hold";
    ready = p.stream->wait(20ms, -1);
    ASSERT_TRUE(ready.ok());
    EXPECT_EQ(*ready, SocketStream::Readiness::Idle);
}

TEST(SocketStream, ReadsOfEverySizeAcrossTheBufferKeepTheByteOrder) {
    // Small reads come from the buffer, large ones go straight to the caller after the
    // buffered part; the sizes straddle the buffer's.
    const std::size_t buffer = SocketStream::kReadBufferBytes;
    const std::vector<std::size_t> reads{3, buffer - 5, 12, buffer, 1, 2 * buffer + 9, 100, buffer + 1};
    std::size_t total = 0;
    for (std::size_t n : reads) total += n;
    const auto sent = pattern(total, 11);
    Pair p;
    // The total is 5 × kReadBufferBytes + 121 bytes, which can be more than the socket pair holds,
    // so a send on this thread could block before any read happens.
    std::thread writer([&] { p.send(sent); });
    std::vector<std::uint8_t> got;
    for (std::size_t n : reads) {
        std::vector<std::uint8_t> piece(n);
        ASSERT_TRUE(p.stream->read_exact(piece).ok());
        got.insert(got.end(), piece.begin(), piece.end());
    }
    writer.join();
    EXPECT_EQ(got, sent);
}

TEST(SocketStream, ThePeerClosingEndsTheStreamAfterTheBufferedBytes) {
    Pair p;
    p.send({5, 6});
    ::close(std::exchange(p.peer, -1));
    auto a = p.stream->read_u8();
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(*a, 5);
    std::array<std::uint8_t, 2> two{};
    auto s = p.stream->read_exact(two);
    ASSERT_FALSE(s.ok());
    // Only the byte 6 is left for a two-byte request, so read_exact fails with the end-of-stream
    // sentence and the stream records the fault.
    EXPECT_EQ(s.error(), kEndOfStreamSentence);
    EXPECT_EQ(p.stream->fault(), StreamFault::EndOfStream);
}

}  // namespace
}  // namespace remote
