// The VNC worker against libvncclient on one scripted loopback server that sends both the same
// bytes: 1920x1080 full-screen Raw updates and scroll updates (a CopyRect of the screen moved up
// 16 rows plus a Raw strip for the new rows). Each update answers the client's request, so the
// rate includes the client's turn-around. The clients take turns round by round; the figures
// are medians of the per-round ratios. A third client that only receives the bytes, decoding
// nothing, shows how much of the rate the server and the kernel's copies decide. A stand-in UI thread takes the worker's pictures every
// `ui period` (16 ms unless given) and holds each until the next, as the frame loop does.
//
// Usage: vnc_loopback_bench [rounds] [raw updates per round] [scroll updates per round] [ui period ms]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <rfb/rfbclient.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "rfb/messages.h"
#include "rfb/protocol_numbers.h"
#include "rfb/vnc_session.h"
#include "tools/rfbtest/scripted_rfb_server.h"
#include "tools/rfbtest/wire_builder.h"

namespace {

using Clock = std::chrono::steady_clock;
using rfbtest::Wire;

constexpr std::uint16_t kWidth = 1920;
constexpr std::uint16_t kHeight = 1080;
constexpr std::uint16_t kScrollRows = 16;

using Update = std::vector<std::uint8_t>;

Update raw_update(unsigned seed) {
    Wire w;
    w.u8(0).update(1).rect(0, 0, kWidth, kHeight, remote::rfb::encoding::kRaw);
    w.bytes.reserve(w.bytes.size() + std::size_t{kWidth} * kHeight * 4);
    for (std::uint32_t i = 0; i < std::uint32_t{kWidth} * kHeight; ++i)
        w.pixel(static_cast<std::uint8_t>(i + seed), static_cast<std::uint8_t>(i >> 8),
                static_cast<std::uint8_t>(seed));
    return w.bytes;
}

Update scroll_update(unsigned seed) {
    Wire w;
    w.u8(0).update(2);
    w.rect(0, 0, kWidth, kHeight - kScrollRows, remote::rfb::encoding::kCopyRect).u16(0).u16(kScrollRows);
    w.rect(0, kHeight - kScrollRows, kWidth, kScrollRows, remote::rfb::encoding::kRaw);
    for (std::uint32_t i = 0; i < std::uint32_t{kWidth} * kScrollRows; ++i)
        w.pixel(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(seed), 7);
    return w.bytes;
}

// One client's run: seconds from the first measured update sent to the request that followed
// the last, and the client thread's CPU seconds over the same updates.
struct Run {
    double seconds = 0;
    double cpu = 0;
};

double cpu_seconds(clockid_t clock) {
    timespec t{};
    if (::clock_gettime(clock, &t) != 0) throw std::runtime_error("cannot read a thread's CPU clock");
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A one-shot signal between the server's thread and the benchmark's.
class Latch {
public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    bool wait(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

bool next_request(rfbtest::ServerConnection& c) {
    for (;;) {
        auto m = c.read_client_message(std::chrono::seconds(10));
        if (!m) return false;
        if ((*m)[0] == remote::rfb::client_message::kFramebufferUpdateRequest) return true;
    }
}

// Updates before the measured ones: the client's memory is in place by then, as it is on a
// connection that has run a while.
constexpr std::size_t kWarmUpUpdates = 8;

// The server's side: after the warm-up, once `go` opens, each update answers a request.
struct Script {
    const Update& first;
    const std::vector<Update>& updates;
    std::size_t count;
    Latch warmed, go, done;
    double seconds = 0;
    bool failed = true;

    bool warm_up(rfbtest::ServerConnection& c) {
        if (!c.accept_handshake(kWidth, kHeight)) return false;
        for (std::size_t i = 0; i < kWarmUpUpdates; ++i)
            if (!c.send(i == 0 ? first : updates[i % updates.size()]) || !next_request(c)) return false;
        return true;
    }

    void run(rfbtest::ServerConnection& c) {
        if (warm_up(c)) {
            warmed.open();
            if (go.wait(std::chrono::seconds(30))) {
                const auto start = Clock::now();
                bool ok = true;
                for (std::size_t i = 0; ok && i < count; ++i)
                    ok = c.send(updates[i % updates.size()]) && next_request(c);
                // A client may ask for more before it has decoded what it got; the request that
                // follows an empty update comes only after everything before it was decoded.
                ok = ok && c.send(Wire().u8(0).update(0).bytes) && next_request(c);
                seconds = std::chrono::duration<double>(Clock::now() - start).count();
                failed = !ok;
            }
        }
        warmed.open();
        done.open();
        c.wait_closed(std::chrono::seconds(10));
    }
};

// The worker's thread, found by name; its CPU clock is read from here.
std::optional<pid_t> worker_thread() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "remote-vnc") return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return std::nullopt;
}

// Linux encodes another thread's scheduler CPU clock from its id this way.
clockid_t thread_cpu_clock(pid_t tid) {
    return static_cast<clockid_t>((~static_cast<unsigned>(tid) << 3) | 6u);
}

void wait_for_worker_exit() {
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (worker_thread() && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Run run_worker(Script& script, std::chrono::microseconds ui_period) {
    rfbtest::ScriptedRfbServer server([&](rfbtest::ServerConnection& c) { script.run(c); });
    auto started = remote::start_vnc_session("127.0.0.1", server.port());
    if (!started) throw std::runtime_error(started.error());
    std::optional<remote::VncSession> session(std::move(started).value());
    std::optional<remote::Framebuffer> held;
    std::atomic<bool> stop{false};
    // The UI: takes the newest picture each period and holds it until the next.
    std::thread ui([&] {
        while (!stop.load()) {
            if (auto frame = session->take_new_frame()) held = std::move(frame->picture);
            std::this_thread::sleep_for(ui_period);
        }
    });
    if (!script.warmed.wait(std::chrono::seconds(30))) throw std::runtime_error("the worker did not warm up");
    const auto tid = worker_thread();
    if (!tid) throw std::runtime_error("no remote-vnc thread");
    const clockid_t clock = thread_cpu_clock(*tid);
    const double cpu0 = cpu_seconds(clock);
    script.go.open();
    script.done.wait(std::chrono::seconds(120));
    const double cpu1 = cpu_seconds(clock);
    stop = true;
    ui.join();
    if (script.failed) throw std::runtime_error("the worker's run failed: " + session->status().sentence);
    session.reset();
    wait_for_worker_exit();
    return {script.seconds, cpu1 - cpu0};
}

void quiet_log(const char*, ...) {}

// The reader thread's CPU over the measured updates; `stop` makes it return once they are done.
template <class Stop>
Run measure_reader(Script& script, std::thread& reader, Stop stop) {
    clockid_t clock{};
    if (pthread_getcpuclockid(reader.native_handle(), &clock) != 0) throw std::runtime_error("no CPU clock");
    script.warmed.wait(std::chrono::seconds(30));
    const double cpu0 = cpu_seconds(clock);
    script.go.open();
    script.done.wait(std::chrono::seconds(120));
    const double cpu1 = cpu_seconds(clock);
    stop();
    reader.join();
    return {script.seconds, cpu1 - cpu0};
}

Run run_libvncclient(Script& script) {
    rfbtest::ScriptedRfbServer server([&](rfbtest::ServerConnection& c) { script.run(c); });
    rfbClient* client = rfbGetClient(8, 3, 4);
    // The worker's own pixel format, so both receive the same bytes.
    client->format.redShift = 16;
    client->format.greenShift = 8;
    client->format.blueShift = 0;
    client->appData.encodingsString = "raw copyrect";
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = server.port();
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::thread reader([&] {
        if (!rfbInitClient(client, nullptr, nullptr)) {  // frees the client on failure
            client = nullptr;
            failed = true;
            return;
        }
        while (!stop.load()) {
            const int n = WaitForMessage(client, 100000);
            if (n < 0 || (n > 0 && !HandleRFBServerMessage(client))) break;
        }
    });
    const Run run = measure_reader(script, reader, [&] { stop = true; });
    if (client) rfbClientCleanup(client);
    if (failed || script.failed) throw std::runtime_error("libvncclient's run failed");
    return run;
}

// Receives each update into one buffer and decodes nothing, asking for the next update as soon
// as one begins.
class ReceiveOnlyClient {
public:
    explicit ReceiveOnlyClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("cannot connect");
    }
    ~ReceiveOnlyClient() { ::close(fd_); }
    void stop() { ::shutdown(fd_, SHUT_RDWR); }

    bool handshake() {
        if (!read(12) || !write(Wire().text("RFB 003.008\n").bytes) || !read(2) || !write({1}) || !read(4) ||
            !write({1}) || !read(24))
            return false;
        const std::size_t name = remote::load_be32(buffer_.data() + 20);
        const auto format = remote::encode_pixel_format(remote::client_pixel_format());
        std::vector<std::uint8_t> set_format{0, 0, 0, 0};
        set_format.insert(set_format.end(), format.begin(), format.end());
        const std::int32_t encodings[] = {remote::rfb::encoding::kRaw, remote::rfb::encoding::kCopyRect};
        return read(name) && write(set_format) && write(remote::encode_set_encodings(encodings)) &&
               write(remote::encode_framebuffer_update_request(false, 0, 0, kWidth, kHeight));
    }

    // Until the server closes the connection.
    void run() {
        for (;;) {
            if (!read(4)) return;
            if (!write(remote::encode_framebuffer_update_request(true, 0, 0, kWidth, kHeight))) return;
            const std::size_t count = remote::load_be16(buffer_.data() + 2);
            for (std::size_t i = 0; i < count; ++i) {
                if (!read(12)) return;
                const std::size_t w = remote::load_be16(buffer_.data() + 4), h = remote::load_be16(buffer_.data() + 6);
                const auto encoding = static_cast<std::int32_t>(remote::load_be32(buffer_.data() + 8));
                if (!read(encoding == remote::rfb::encoding::kCopyRect ? 4 : w * h * 4)) return;
            }
        }
    }

private:
    // Reads in pieces no larger than the worker's, which lets the sender go on between them.
    static constexpr std::size_t kPiece = 256 * 1024;
    bool read(std::size_t n) {
        if (buffer_.size() < n) buffer_.resize(n);
        for (std::size_t got = 0; got < n;) {
            const ssize_t r = ::recv(fd_, buffer_.data() + got, std::min<std::size_t>(n - got, kPiece), 0);
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }
    bool write(const std::vector<std::uint8_t>& b) {
        return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
};

Run run_receive_only(Script& script) {
    rfbtest::ScriptedRfbServer server([&](rfbtest::ServerConnection& c) { script.run(c); });
    ReceiveOnlyClient client(server.port());
    if (!client.handshake()) throw std::runtime_error("the receive-only client's handshake failed");
    std::thread reader([&] { client.run(); });
    const Run run = measure_reader(script, reader, [&] { client.stop(); });
    if (script.failed) throw std::runtime_error("the receive-only client's run failed");
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
    std::vector<double> ours_rate, theirs_rate, ours_cpu_ms, theirs_cpu_ms, rate_ratio, cpu_ratio;
    std::vector<double> receive_only_rate, receive_only_cpu_ms;
};

void round_of(const char* name, const Update& first, const std::vector<Update>& updates, std::size_t count,
              std::chrono::microseconds ui_period, bool worker_first, Figures& f) {
    Run ours, theirs;
    for (int turn = 0; turn < 2; ++turn) {
        Script script{first, updates, count, {}, {}, {}};
        if ((turn == 0) == worker_first) {
            ours = run_worker(script, ui_period);
        } else {
            theirs = run_libvncclient(script);
        }
    }
    Script script{first, updates, count, {}, {}, {}};
    const Run receive_only = run_receive_only(script);
    const double n = static_cast<double>(count);
    f.receive_only_rate.push_back(n / receive_only.seconds);
    f.receive_only_cpu_ms.push_back(receive_only.cpu / n * 1e3);
    f.ours_rate.push_back(n / ours.seconds);
    f.theirs_rate.push_back(n / theirs.seconds);
    f.ours_cpu_ms.push_back(ours.cpu / n * 1e3);
    f.theirs_cpu_ms.push_back(theirs.cpu / n * 1e3);
    f.rate_ratio.push_back(theirs.seconds / ours.seconds);
    f.cpu_ratio.push_back(ours.cpu / theirs.cpu);
    std::printf("  %-7s worker %7.1f/s %6.3f ms CPU | libvncclient %7.1f/s %6.3f ms CPU | receiving only %7.1f/s %6.3f ms CPU\n",
                name, f.ours_rate.back(), f.ours_cpu_ms.back(), f.theirs_rate.back(), f.theirs_cpu_ms.back(),
                f.receive_only_rate.back(), f.receive_only_cpu_ms.back());
    std::fflush(stdout);
}

void summary(const char* name, const Figures& f) {
    std::printf(
        "%-7s median: worker %.1f updates/s, %.3f ms CPU/update; libvncclient %.1f updates/s, %.3f ms "
        "CPU/update; rate ratio %.2f, CPU ratio %.2f; receiving only %.1f updates/s, %.3f ms CPU/update\n",
        name, median(f.ours_rate), median(f.ours_cpu_ms), median(f.theirs_rate), median(f.theirs_cpu_ms),
        median(f.rate_ratio), median(f.cpu_ratio), median(f.receive_only_rate), median(f.receive_only_cpu_ms));
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::size_t raw_count = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 60;
    const std::size_t scroll_count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 600;
    const std::chrono::microseconds ui_period(argc > 4 ? std::atol(argv[4]) * 1000 : 16000);
    rfbClientLog = quiet_log;
    rfbClientErr = quiet_log;

    const Update first = raw_update(0);
    const std::vector<Update> raws{raw_update(1), raw_update(2), raw_update(3)};
    std::vector<Update> scrolls;
    for (unsigned i = 0; i < 8; ++i) scrolls.push_back(scroll_update(i));

    std::printf("%d rounds; %zu Raw and %zu scroll updates a round; UI takes a picture every %lld ms\n", rounds,
                raw_count, scroll_count, static_cast<long long>(ui_period.count() / 1000));
    Figures raw, scroll;
    for (int r = 0; r < rounds; ++r) {
        round_of("raw", first, raws, raw_count, ui_period, r % 2 == 0, raw);
        round_of("scroll", first, scrolls, scroll_count, ui_period, r % 2 == 1, scroll);
    }
    summary("raw", raw);
    summary("scroll", scroll);
    return 0;
}
