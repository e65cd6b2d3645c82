#include "platform/channels/wake_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace channels {

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) {
        std::perror("eventfd");
        std::abort();
    }
}

WakeFd::~WakeFd() {
    ::close(fd_);
}

void WakeFd::notify() {
    std::uint64_t one = 1;
    // A full counter already means "readable"; nothing is lost by ignoring EAGAIN.
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void WakeFd::drain() {
    std::uint64_t value = 0;
    [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
}

}  // namespace channels
