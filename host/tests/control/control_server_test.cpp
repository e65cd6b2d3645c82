/*
 * Drives a ControlServer over real Unix sockets in a temporary directory. A background thread
 * stands in for the UI thread: it waits on wake_fd, takes the queued requests and responds to
 * them. The helpers connect, write fully and read one newline-terminated reply with a timeout, so
 * a stall shows up as "<timeout>" instead of a hang. The tests cover permissions, lines split
 * across writes, over-long lines, stale socket files, early disconnects, a client that never
 * reads, and more connections than kMaxClients.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "host/control/control_server.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

int connect_to(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Returns -1 on failure after closing the socket, so callers can ASSERT_GE on the result.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        // After a short send, the loop continues from where it stopped.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

std::string read_line(int fd) {
    std::string line;
    char c;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        // The 5-second limit applies to each byte, and the two sentinel strings cannot be mistaken
        // for the replies these tests expect.
        if (::poll(&p, 1, 5000) != 1) return "<timeout>";
        if (::read(fd, &c, 1) != 1) return "<closed>";
        if (c == '\n') return line;
        line += c;
    }
}

// Plays the UI thread: echoes every request back as "got:<line>".
class EchoLoop {
public:
    // thread_ is declared after server_ and stop_, so both are initialised before run starts on
    // the new thread.
    explicit EchoLoop(ControlServer& server) : server_(server), thread_([this] { run(); }) {}
    ~EchoLoop() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{server_.wake_fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            for (auto& request : server_.take_requests()) request.respond("got:" + request.line());
        }
    }
    ControlServer& server_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(ControlServer, AnswersEachLineInOrderOnAPrivateSocket) {
    std::string path = testsupport::make_temp_dir("control") + "/c.sock";
    auto server = ControlServer::start(path);
    ASSERT_TRUE(server.ok()) << server.error();
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EchoLoop loop(**server);
    int fd = connect_to(path);
    ASSERT_GE(fd, 0);
    write_all(fd, "one\ntwo\n");
    // "three" arrives in two writes, so the server must join the pieces of a line across reads.
    write_all(fd, "thr");
    write_all(fd, "ee\n");
    EXPECT_EQ(read_line(fd), "got:one");
    EXPECT_EQ(read_line(fd), "got:two");
    EXPECT_EQ(read_line(fd), "got:three");

    // An over-long line gets an error and the connection keeps working.
    write_all(fd, std::string(ControlServer::kMaxLineBytes + 10, 'x') + "\nafter\n");
    EXPECT_EQ(read_line(fd), control_error_reply("request line longer than 1 MiB"));
    EXPECT_EQ(read_line(fd), "got:after");
    ::close(fd);
}

TEST(ControlServer, ReplacesOnlyStaleSockets) {
    std::string dir = testsupport::make_temp_dir("control");
    std::string file = dir + "/plain";
    std::ofstream(file) << "keep me";
    // A regular file at the path is refused, and its contents are left untouched.
    auto refused = ControlServer::start(file);
    ASSERT_FALSE(refused.ok());
    std::ifstream in(file);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "keep me");

    std::string path = dir + "/c.sock";
    {
        auto first = ControlServer::start(path);
        ASSERT_TRUE(first.ok());
        // While first is listening its socket is live, so a second start on the same path fails.
        auto second = ControlServer::start(path);
        EXPECT_FALSE(second.ok());
    }
    // A socket file left behind by a dead listener is replaced.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Binding creates the socket file without listening. After close nothing accepts on it, which
    // makes it stale.
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    auto replaced = ControlServer::start(path);
    EXPECT_TRUE(replaced.ok()) << replaced.error();
}

TEST(ControlServer, ClientsThatLeaveEarlyDoNotDisturbOthers) {
    std::string path = testsupport::make_temp_dir("control") + "/c.sock";
    auto server = ControlServer::start(path);
    ASSERT_TRUE(server.ok());
    EchoLoop loop(**server);
    for (int i = 0; i < 20; ++i) {
        int gone = connect_to(path);
        ASSERT_GE(gone, 0);
        write_all(gone, "a\nb\nc\n");
        ::close(gone);
    }
    int fd = connect_to(path);
    write_all(fd, "still here\n");
    EXPECT_EQ(read_line(fd), "got:still here");
    ::close(fd);
}

// Plays the UI thread: answers "big" with a reply of 128 KiB, anything else with an echo, and
// counts the big requests it was given.
class CountingLoop {
public:
    static constexpr std::size_t kBigReply = 128u << 10;
    explicit CountingLoop(ControlServer& server) : server_(server), thread_([this] { run(); }) {}
    ~CountingLoop() {
        stop_ = true;
        thread_.join();
    }
    std::size_t big_requests() const { return big_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{server_.wake_fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            for (auto& request : server_.take_requests()) {
                if (request.line() == "big") {
                    ++big_;
                    request.respond(std::string(kBigReply, 'x'));
                } else {
                    request.respond("got:" + request.line());
                }
            }
        }
    }
    ControlServer& server_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> big_{0};
    std::thread thread_;
};

// Writes without blocking until the socket pushes back; the bytes written.
std::size_t write_until_full(int fd, const std::string& line, std::size_t limit) {
    std::size_t written = 0;
    while (written < limit) {
        // MSG_DONTWAIT makes a full socket return -1 with EAGAIN, which ends the loop. The limit
        // caps the total in case the server keeps reading.
        const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

TEST(ControlServer, AClientThatNeverReadsStallsOnlyItself) {
    std::string path = testsupport::make_temp_dir("control") + "/c.sock";
    auto server = ControlServer::start(path);
    ASSERT_TRUE(server.ok());
    CountingLoop loop(**server);
    int hog = connect_to(path);
    ASSERT_GE(hog, 0);
    int sndbuf = 0;
    socklen_t size = sizeof sndbuf;
    ASSERT_EQ(::getsockopt(hog, SOL_SOCKET, SO_SNDBUF, &sndbuf, &size), 0);

    constexpr std::size_t kLimit = 64u << 20;
    std::size_t written = write_until_full(hog, "big\n", kLimit);
    // The pause lets the server read and answer until the hog's unread replies pile up. The second
    // burst then shows whether the server still reads from the hog.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    written += write_until_full(hog, "big\n", kLimit);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::size_t served = loop.big_requests();
    EXPECT_LT(written, kLimit) << "the hog's requests are no longer read";
    // Answers stop once its unsent replies reach their bound (the socket holds some of them).
    const std::size_t bound =
        (ControlServer::kMaxUnsentReplyBytes + 2 * static_cast<std::size_t>(sndbuf)) / CountingLoop::kBigReply + 2;
    EXPECT_LE(served, bound);
    // At least as many replies as fit within the unsent limit must have been answered before the
    // server stopped.
    EXPECT_GE(served, ControlServer::kMaxUnsentReplyBytes / CountingLoop::kBigReply);

    int other = connect_to(path);
    write_all(other, "hello\n");
    EXPECT_EQ(read_line(other), "got:hello");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The other client is served while the hog stays stalled, and none of the hog's queued
    // requests are taken in the meantime.
    EXPECT_EQ(loop.big_requests(), served) << "nothing more of the hog's was taken meanwhile";
    ::close(other);
    ::close(hog);
}

TEST(ControlServer, IdleClientsMakeRoomForNewOnes) {
    std::string path = testsupport::make_temp_dir("control") + "/c.sock";
    auto server = ControlServer::start(path);
    ASSERT_TRUE(server.ok());
    EchoLoop loop(**server);
    int busy = connect_to(path);
    write_all(busy, "first\n");
    EXPECT_EQ(read_line(busy), "got:first");
    std::vector<int> idle;
    // Opens twice the client limit in silent connections, all after busy has already been
    // answered.
    for (std::size_t i = 0; i < 2 * ControlServer::kMaxClients; ++i) {
        idle.push_back(connect_to(path));
        ASSERT_GE(idle.back(), 0);
    }
    int fd = connect_to(path);
    write_all(fd, "served\n");
    // The newest connection is still answered, so idle clients cannot lock out new ones.
    EXPECT_EQ(read_line(fd), "got:served");
    ::close(fd);
    for (int i : idle) ::close(i);
    ::close(busy);
}

}  // namespace
}  // namespace host
