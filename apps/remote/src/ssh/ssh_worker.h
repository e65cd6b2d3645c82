#pragma once
// The body of the "remote-ssh" thread: connect, decide on the host key, authenticate, open a
// shell with a pseudo-terminal (or without, when the server refuses one), then relay bytes
// until either side ends. Its only outputs are output chunks, the two cells and the input
// acknowledgements.
#include "ssh/ssh_session.h"

namespace remote {

void run_ssh_session(SshSessionConfig config);

}  // namespace remote
