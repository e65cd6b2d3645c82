/*
 * Ends a child process: SIGTERM first, then SIGKILL if it is still alive after 5 s.
 */
#include "tools/testsupport/processes.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace testsupport {

void end_process(pid_t pid) {
    // A non-positive pid is skipped, because kill would treat 0 or a negative value as a process
    // group.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // WNOHANG makes waitpid return 0 while the child still runs. Once the child is reaped, or on
    // an error, it returns nonzero and the loop ends.
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace testsupport
