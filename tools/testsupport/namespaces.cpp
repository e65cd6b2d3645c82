/*
 * Runs test code inside new namespaces on a dedicated thread. run_in_private_system starts that
 * thread, which calls enter and then body. enter unshares the mount namespace (and the network
 * namespace when asked), makes mount propagation private, bind-mounts temporary files over the
 * chosen paths and brings loopback up. An exception thrown on the thread is carried back through
 * an exception_ptr and rethrown after join.
 */
#include "tools/testsupport/namespaces.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "tools/testsupport/isolated_env.h"

namespace testsupport {
namespace {

[[noreturn]] void system_error(const std::string& what) {
    // Reads errno when it throws, which is why callers keep errno unchanged until they get here.
    throw std::runtime_error(what + ": " + std::strerror(errno) + " (namespaces need root, as CI runs)");
}

// A new network namespace starts with lo down. The code reads the flags with SIOCGIFFLAGS and
// writes them back with IFF_UP added, so the other flags are kept. rc holds the result of
// whichever ioctl ran last.
void bring_loopback_up() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) system_error("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    int rc = ::ioctl(fd, SIOCGIFFLAGS, &request);
    if (rc == 0) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        rc = ::ioctl(fd, SIOCSIFFLAGS, &request);
    }
    // close may overwrite errno, so the ioctl's errno is saved and restored around it.
    const int err = errno;
    ::close(fd);
    errno = err;
    if (rc != 0) system_error("bringing up lo");
}

void enter(const PrivateSystem& system) {
    // The thread takes its own filesystem context with the mount namespace; the process's
    // other threads keep theirs.
    if (::unshare(CLONE_NEWNS | (system.own_network ? CLONE_NEWNET : 0)) != 0) system_error("unshare");
    // Private first, or the bind mounts below would propagate to the host's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) system_error("making / private");
    // The folder is created after unshare, and the files inside it are named file0, file1 and so
    // on in the map's key order. Each target must already exist, because a bind mount needs an
    // existing mount point.
    const std::string dir = make_temp_dir("private-system");
    int n = 0;
    for (const auto& [target, text] : system.files) {
        const std::string source = dir + "/file" + std::to_string(n++);
        // The temporary stream is flushed and closed at the end of the statement, before the mount
        // reads the file.
        std::ofstream(source) << text;
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            system_error("bind-mounting over " + target);
        }
    }
    if (system.own_network) bring_loopback_up();
}

}  // namespace

void run_in_private_system(const PrivateSystem& system, const std::function<void()>& body) {
    std::exception_ptr thrown;
    // Capturing by reference works because join returns before system, body and thrown go out of
    // scope.
    std::thread thread([&] {
        try {
            enter(system);
            body();
        } catch (...) {
            // The exception is stored instead of escaping, because an exception leaving a thread
            // function calls std::terminate.
            thrown = std::current_exception();
        }
    });
    thread.join();
    if (thrown) std::rethrow_exception(thrown);
}

void require_program(const std::string& path, const std::string& debian_package) {
    if (::access(path.c_str(), X_OK) != 0) {
        throw std::runtime_error(path + " is missing: install the Debian package " + debian_package);
    }
}

}  // namespace testsupport
