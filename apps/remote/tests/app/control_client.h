#pragma once
// Runs the real orvi-remote headless with a control socket and talks to it line by line.
#include <sys/types.h>

#include <rapidjson/document.h>

#include <chrono>
#include <string>
#include <vector>

namespace remote::testing {

class RemoteProcess {
public:
    // Starts the program with `args` after "--headless --control <socket>" (without
    // "--headless" for a window on the test's DISPLAY); waits until the socket answers. The
    // environment is the test's own at the time of the call. A launcher, when given, runs
    // first and is handed the program and its arguments (for example a namespace wrapper that
    // ends with exec "$@"); it must keep the process id.
    RemoteProcess(const std::string& dir, const std::vector<std::string>& args, bool headless = true,
                  const std::vector<std::string>& launcher = {});
    ~RemoteProcess();
    RemoteProcess(const RemoteProcess&) = delete;
    RemoteProcess& operator=(const RemoteProcess&) = delete;

    // One request line, one reply line; "<timeout>" or "<closed>" when there is none.
    std::string send_raw(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The reply parsed; a reply that is not a JSON object fails the test.
    rapidjson::Document send(const std::string& line);
    bool running();
    pid_t pid() const { return pid_; }
    // Ends the program at once, as a crash or a power cut would, and waits for it.
    void kill_now();

private:
    void connect_socket();

    std::string socket_path_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

std::string text_of(const rapidjson::Value& value, const char* name);

// Threads of process `pid` whose name (as the kernel keeps it, at most 15 bytes) is `name`.
int count_threads_named(pid_t pid, const std::string& name);

}  // namespace remote::testing
