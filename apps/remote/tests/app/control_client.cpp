/*
 * Starts the program under test as a child process and drives it over a Unix stream socket, one
 * newline-terminated request answered by one newline-terminated reply. The constructor spawns the
 * child, then connect_socket retries until the socket accepts or the child has exited; send_raw
 * and send then reuse that one descriptor. The child's pid is shared by running, kill_now and the
 * destructor: kill_now reaps it and sets it to -1 so the destructor does not signal it again. Free
 * helpers read one text member of a JSON object and count a process's threads by their kernel
 * name.
 */
#include "control_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace remote::testing {

RemoteProcess::RemoteProcess(const std::string& dir, const std::vector<std::string>& args, bool headless,
                             const std::vector<std::string>& launcher)
    : socket_path_(dir + "/control.sock") {
    // The launcher goes first, so it becomes argv[0] and posix_spawnp looks it up on PATH; with
    // {"ip","netns","exec","rdevA1"} the child runs "ip netns exec rdevA1 <binary> --control
    // <dir>/control.sock --headless <args>".
    std::vector<std::string> argv_text = launcher;
    argv_text.insert(argv_text.end(), {ORVI_REMOTE_BINARY, "--control", socket_path_});
    if (headless) argv_text.push_back("--headless");
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers point into argv_text's strings, which live until the constructor returns,
    // past the spawn.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv_text[0]);
    connect_socket();
}

void RemoteProcess::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

RemoteProcess::~RemoteProcess() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void RemoteProcess::connect_socket() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG returns the pid only once the child has exited, and that call also reaps it;
        // pid_ becomes -1 so the destructor does not wait on it again.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("orvi-remote exited during start-up");
        }
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zero-initialised, so the byte after the copied path serves as its
        // terminating nul.
        std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            fd_ = fd;
            return;
        }
        ::close(fd);
        // Retrying every 50 ms for up to 30 s gives at most about 600 connection attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("orvi-remote's control socket never answered");
}

bool RemoteProcess::running() {
    int status = 0;
    // waitpid returns 0 only while the child runs; the first call after it exits reaps it, and
    // later calls fail, so the answer stays false.
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
}

std::string RemoteProcess::send_raw(const std::string& line, std::chrono::milliseconds timeout) {
    std::string out = line + "\n";
    std::size_t done = 0;
    while (done < out.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the test process.
        ssize_t n = ::send(fd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return "<closed>";
        done += static_cast<std::size_t>(n);
    }
    std::string reply;
    char c;
    while (true) {
        pollfd p{fd_, POLLIN, 0};
        // The timeout applies to each byte, not to the whole reply; a poll error also counts as a
        // timeout.
        if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return "<timeout>";
        // Reading one byte at a time consumes nothing past the newline, so the next reply stays in
        // the socket for the next call.
        if (::read(fd_, &c, 1) != 1) return "<closed>";
        if (c == '\n') return reply;
        reply += c;
    }
}

rapidjson::Document RemoteProcess::send(const std::string& line) {
    const std::string reply = send_raw(line);
    rapidjson::Document doc;
    doc.Parse(reply.c_str());
    // ADD_FAILURE is non-fatal: the test goes on and the document is returned as parsed.
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("ok"))
        ADD_FAILURE() << "reply to " << line.substr(0, 120) << " is " << reply.substr(0, 200);
    return doc;
}

std::string text_of(const rapidjson::Value& value, const char* name) {
    // The three markers keep an absent, a null and a non-string member apart in assertion
    // messages.
    if (!value.IsObject() || !value.HasMember(name)) return "<absent>";
    if (value[name].IsNull()) return "<null>";
    return value[name].IsString() ? value[name].GetString() : "<not text>";
}

int count_threads_named(pid_t pid, const std::string& name) {
    int count = 0;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    // With the error_code overload a vanished process yields no entries and a count of 0 instead
    // of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

}  // namespace remote::testing
