// Bulk terminal output through the SSH worker, drained and fed to the screen, against the
// OpenSSH client with a pseudo-terminal (ssh -tt) running the same command on the same sshd,
// each alone and the two in interleaved rounds.
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/common/interleaved.h"
#include "ssh/known_hosts_store.h"
#include "ssh/ssh_session.h"
#include "tools/ssh_test_server/sshd_process.h"

namespace {

// 256 MiB of output: 268,435,456 bytes.
constexpr std::size_t kBytes = 256u << 20;
// tr turns the zero bytes into the letter x, so the terminal receives printable text rather than
// NUL bytes.
const std::string kCommand = "head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\0' x";

struct Setup {
    std::string dir;
    std::string key;
    std::unique_ptr<testsupport::SshdProcess> sshd;
    std::string user = ::getpwuid(::getuid())->pw_name;

    Setup() {
        char pattern[] = "/tmp/ssh-bench-XXXXXX";
        // mkdtemp replaces the Xs in the pattern in place, which is why the pattern must be a
        // writable array.
        dir = ::mkdtemp(pattern);
        key = testsupport::make_ssh_key(dir, "id_ed25519", "ed25519");
        sshd = std::make_unique<testsupport::SshdProcess>(dir, std::vector<std::string>{"ed25519"},
                                                          std::vector<std::string>{key + ".pub"});
        // These variables point the worker at the store and the key made in the temporary
        // directory.
        const std::string store = dir + "/known-hosts.json";
        ::setenv("REMOTE_SSH_KNOWN_HOSTS", store.c_str(), 1);
        ::setenv("REMOTE_SSH_KEY", key.c_str(), 1);
        const std::string pub = sshd->host_public_key();
        remote::HostKeyIdentity id{testsupport::public_key_algorithm(pub), testsupport::ssh_keygen_fingerprint(pub)};
        if (!remote::trust_host_key(store, "127.0.0.1", sshd->port(), id)) throw std::runtime_error("trust failed");
    }
    // The sshd is stopped before its directory is removed.
    ~Setup() {
        sshd.reset();
        std::filesystem::remove_all(dir);
    }
};

// One Setup, and so one sshd, is shared by every benchmark in the run. It is made on the first
// call and destroyed at exit.
Setup& setup() {
    static Setup s;
    return s;
}

// For example, 3 iterations taking 2 s in total give 268,435,456 × 3 / 2 / 1e6 ≈ 402.7 MB/s.
void report(benchmark::State& state, double seconds_total) {
    state.SetBytesProcessed(static_cast<int64_t>(kBytes * state.iterations()));
    state.counters["MB/s"] =
        static_cast<double>(kBytes) * static_cast<double>(state.iterations()) / seconds_total / 1e6;
}

// Connect, run the command, exit; the UI side drains and feeds the screen as a frame loop would.
void run_worker(const Setup& s) {
    auto session = remote::start_ssh_session(
        remote::SshTarget{"127.0.0.1", s.sshd->port(), s.user, remote::SshAuthMethod::PublicKey, {}});
    if (!session) throw std::runtime_error(session.error());
    // Polls every millisecond until the session leaves Connecting.
    while (session->status().kind == remote::SessionStatus::Kind::Connecting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The trailing exit ends the remote shell after the output, so the session leaves Connected.
    if (!session->send_input(kCommand + "; exit\n")) throw std::runtime_error("input refused");
    for (;;) {
        // The status is read before draining, so output that arrives as the session ends is still
        // drained. The loop stops only when nothing is left and the session had already ended.
        const bool ended = session->status().kind != remote::SessionStatus::Kind::Connected;
        if (!session->drain_output()) {
            if (ended) break;
            // Waits briefly only when there was nothing to drain.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
}

void run_openssh_client(const Setup& s) {
    // -tt forces a pseudo-terminal although stdin is /dev/null. Host-key checks are disabled and
    // BatchMode is set, so ssh never prompts, and its output is discarded.
    const std::string command = "ssh -tt -q -i '" + s.key +
                                "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -p " +
                                std::to_string(s.sshd->port()) + " " + s.user + "@127.0.0.1 \"" + kCommand +
                                "\" </dev/null >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ssh failed: " + command);
}

// Each iteration is timed by the wall clock and includes connecting and closing, not just the
// transfer.
void timed(benchmark::State& state, void (*run)(const Setup&)) {
    auto& s = setup();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run(s);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, total);
}

void BM_WorkerToScreen(benchmark::State& state) {
    timed(state, run_worker);
}
void BM_OpenSshClient(benchmark::State& state) {
    timed(state, run_openssh_client);
}

// The two round by round; the client runs in processes of its own, so `ratio_wall` is the one
// that counts: worker time / client time.
void BM_WorkerOverOpenSshClient(benchmark::State& state) {
    // Both sides use the same sshd and the same command in each round.
    auto& s = setup();
    bench::compare(
        state, 5, [&] { run_worker(s); }, [&] { run_openssh_client(s); });
}

// Real time is used because the OpenSSH client's work happens in child processes.
BENCHMARK(BM_OpenSshClient)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerToScreen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkerOverOpenSshClient)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
