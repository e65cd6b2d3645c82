#pragma once
// Parts of a test that need the system to look different: files of the test's own over system
// files (/etc/hosts), and a network of its own. The body runs on a thread that has left the
// process's mount and network namespaces; threads and processes it starts inherit them, and
// both namespaces vanish with the last of those, so nothing is left behind on any exit path.
// Needs root (as CI runs).
#include <functional>
#include <map>
#include <string>

namespace testsupport {

struct PrivateSystem {
    std::map<std::string, std::string> files;  // existing path -> the text seen there instead
    // A network namespace with only loopback, up: packets never leave it.
    bool own_network = false;
};

// Runs body there and waits for it; rethrows what it throws. Throws when the namespaces
// cannot be made.
void run_in_private_system(const PrivateSystem& system, const std::function<void()>& body);

// Throws, naming the Debian package, when the program is missing.
void require_program(const std::string& path, const std::string& debian_package);

}  // namespace testsupport
