// What a control-socket client that writes requests and never reads its replies costs the
// program: resident memory grown while it keeps writing for a few seconds, and the requests
// the UI side was given meanwhile. Replies are 4 KiB, about a profile list's size.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/control/control_server.h"

namespace {

// Resident pages are the second field of /proc/self/statm. Multiplying by the page size and
// dividing by 2^20 gives MiB: 25600 pages of 4096 bytes is 100 MiB.
double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void BM_NeverReadingClient(benchmark::State& state) {
    // mkdtemp fills in the XXXXXX in place, which is why this is a writable array. The socket is
    // created inside the fresh directory.
    char pattern[] = "/tmp/control-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/c.sock";
    auto server = host::ControlServer::start(path);
    if (!server) std::abort();
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> served{0};
    // Stands in for the UI thread. It waits on the wake descriptor for at most 20 ms, so it
    // notices `stop` within that time, and answers each request it takes with a 4096-byte reply.
    std::thread ui([&] {
        while (!stop) {
            pollfd p{(*server)->wake_fd(), POLLIN, 0};
            ::poll(&p, 1, 20);
            for (auto& request : (*server)->take_requests()) {
                ++served;
                request.respond(std::string(4096, 'x'));
            }
        }
    });
    const double before = resident_mib();
    for (auto _ : state) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies the path without its terminator. The zero-initialised address supplies it,
        // provided the path is shorter than sun_path.
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
        // Packs 4096 copies of one request into a single buffer, so each send can push many
        // requests at once.
        const std::string requests = [] {
            std::string many;
            for (int i = 0; i < 4096; ++i) many += "{\"cmd\":\"profiles\"}\n";
            return many;
        }();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(state.range(0));
        std::size_t written = 0;
        // Writes until range(0) seconds pass. MSG_DONTWAIT makes a full socket return at once, and
        // the 5 ms sleep keeps the loop from spinning. MSG_NOSIGNAL turns a closed peer into an
        // error instead of SIGPIPE.
        while (std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        state.counters["written_MiB"] = static_cast<double>(written) / (1 << 20);
        // Growth is measured against the reading taken before the client connected, while the
        // client is still open and unread.
        state.counters["rss_growth_MiB"] = resident_mib() - before;
        state.counters["requests_served"] = static_cast<double>(served.load());
        ::close(fd);
    }
    // Stops and joins the UI thread before the server it polls is destroyed.
    stop = true;
    ui.join();
    server->reset();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_NeverReadingClient)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
