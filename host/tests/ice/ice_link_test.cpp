/*
 * Checks numeric address splitting, then runs two IceLink agents against each other in one process
 * with no relay, so only host candidates are used. Each link is driven in a fixed order: start,
 * local_description, set_remote_description with the other side's text, then take_fd hands out one
 * socket end whose bytes the link carries. write_all and read_some drive those sockets with poll
 * and deadlines, so a stalled link fails the test instead of hanging it.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/ice/ice_link.h"
#include "host/ice/numeric_address.h"

namespace host {
namespace {

using namespace std::chrono_literals;

// Accepted forms are IPv4 host:port and bracketed IPv6 with a port. The refusals cover a missing
// or empty port, port 0, a port above 65535, a name, unbracketed IPv6, an unclosed bracket, an
// empty host and trailing junk.
TEST(SplitNumericAddress, TakesNumericAddressesWithAPortOnly) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    const Case good[] = {{"10.1.2.3:3478", "10.1.2.3", 3478}, {"[fd00::1]:1", "fd00::1", 1}};
    for (const Case& c : good) {
        auto split = split_numeric_address(c.text);
        ASSERT_TRUE(split) << c.text;
        EXPECT_EQ(split->first, c.host);
        EXPECT_EQ(split->second, c.port);
    }
    for (const char* bad : {"10.1.2.3", "10.1.2.3:", "10.1.2.3:0", "10.1.2.3:65536", "turn.example:3478", "fd00::1:5",
                            "[fd00::1:5", ":3478", "10.1.2.3:34x"}) {
        EXPECT_FALSE(split_numeric_address(bad)) << bad;
    }
}

// Writes everything, waiting for room, as a route's socket does.
void write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed far end from raising SIGPIPE. A short or failed send falls
        // through to the wait below and is then retried.
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n > 0) {
            at += static_cast<std::size_t>(n);
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        ASSERT_GE(::poll(&p, 1, 5000), 1) << "no room to write for 5 s";
    }
}

// Reads until `count` bytes or the end, giving up after a generous while.
std::vector<std::uint8_t> read_some(int fd, std::size_t count) {
    std::vector<std::uint8_t> out;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (out.size() < count && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fd, POLLIN, 0};
        // The 200 ms poll keeps the loop waking to check the deadline. A failed read is ignored
        // and retried, while end of stream stops early with whatever arrived.
        if (::poll(&p, 1, 200) <= 0) continue;
        std::uint8_t piece[65536];
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n == 0) break;
        if (n > 0) out.insert(out.end(), piece, piece + n);
    }
    return out;
}

struct LinkedPair {
    std::unique_ptr<IceLink> viewer, sharer;
    int viewer_fd = -1, sharer_fd = -1;
};

// Failures are recorded with EXPECT and the pair is returned early with its fds still -1, which
// the caller's ASSERT_GE then catches.
LinkedPair link_two() {
    LinkedPair p;
    auto viewer = IceLink::start(IceSettings{.controlling = true, .relay = {}, .force_relay = false});
    auto sharer = IceLink::start(IceSettings{.controlling = false, .relay = {}, .force_relay = false});
    EXPECT_TRUE(viewer && sharer);
    if (!viewer || !sharer) return p;
    p.viewer = std::move(*viewer);
    p.sharer = std::move(*sharer);
    auto offer = p.viewer->local_description(5s);
    auto answer = p.sharer->local_description(5s);
    EXPECT_TRUE(offer && answer);
    if (!offer || !answer) return p;
    EXPECT_TRUE(p.sharer->set_remote_description(*offer));
    EXPECT_TRUE(p.viewer->set_remote_description(*answer));
    // The sharer's end is served at once; bytes written before the pair works wait.
    p.sharer_fd = p.sharer->take_fd();
    EXPECT_TRUE(p.viewer->wait_connected(10s));
    p.viewer_fd = p.viewer->take_fd();
    return p;
}

TEST(IceLink, CarriesBytesBothWaysAndEndsWhenTheRouteCloses) {
    LinkedPair p = link_two();
    ASSERT_GE(p.viewer_fd, 0);
    ASSERT_GE(p.sharer_fd, 0);
    EXPECT_EQ(p.sharer->take_fd(), -1) << "the end is handed out once";

    // More than the agent takes at once, so the partial sends queue and resume.
    std::vector<std::uint8_t> big(3 * 1024 * 1024);
    // i*7 repeats every 256 bytes, and i/251 shifts that pattern as the stream goes on, so a lost,
    // repeated or misplaced chunk no longer compares equal.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    // The big write runs on its own thread because it can block until the viewer reads, while this
    // thread sends hello and reads it at the sharer.
    std::thread writer([&] { write_all(p.sharer_fd, big); });
    const std::vector<std::uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
    write_all(p.viewer_fd, hello);
    EXPECT_EQ(read_some(p.sharer_fd, hello.size()), hello);
    EXPECT_EQ(read_some(p.viewer_fd, big.size()), big);
    writer.join();

    auto pair = p.viewer->selected_pair();
    ASSERT_TRUE(pair);
    // With no relay configured, both candidates of the chosen pair are host candidates.
    EXPECT_EQ(pair->local.type, "host");
    EXPECT_EQ(pair->remote.type, "host");
    EXPECT_FALSE(pair->remote.address.empty());

    // Words written just before closing still arrive.
    const std::vector<std::uint8_t> farewell = {'b', 'y', 'e'};
    write_all(p.sharer_fd, farewell);
    ::close(p.sharer_fd);
    EXPECT_EQ(read_some(p.viewer_fd, farewell.size()), farewell);
    // Closing the sharer's socket should end the sharer link within 10 s, checked every 20 ms. The
    // viewer link stays unfinished while its own socket is open.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!p.sharer->finished() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(p.sharer->finished());
    EXPECT_FALSE(p.viewer->finished());
    ::close(p.viewer_fd);
}

TEST(IceLink, RefusesADescriptionWithoutCandidates) {
    auto link = IceLink::start(IceSettings{.controlling = true, .relay = {}, .force_relay = false});
    ASSERT_TRUE(link);
    EXPECT_FALSE((*link)->set_remote_description("not a description"));
    EXPECT_FALSE((*link)->set_remote_description(""));
}

}  // namespace
}  // namespace host
