#pragma once
// Ending a peer process a test started.
#include <sys/types.h>

namespace testsupport {

// Asks the process to terminate and waits for it; one that has not gone after 5 s (a server
// that sleeps through the signal, a peer stuck in its clean-up) is killed.
void end_process(pid_t pid);

}  // namespace testsupport
