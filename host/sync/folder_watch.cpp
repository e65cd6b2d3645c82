/*
 * Wraps a non-blocking inotify descriptor that watches one folder for writes, creations, removals
 * and renames in or out. open returns a failure sentence instead of a watch when either inotify
 * call fails, and closes the descriptor it made. drain empties the descriptor and reports whether
 * any event named a change file or the kernel's event queue overflowed.
 */
#include "host/sync/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/sync/change_file_name.h"

namespace host {

base::Result<FolderWatch> FolderWatch::open(const std::string& folder) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return base::fail("The sync folder cannot be watched: " + std::string(std::strerror(errno)) + ".");
    // Writes in place (a network share) and renames over (a sync engine) both count.
    constexpr std::uint32_t events = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    if (::inotify_add_watch(fd, folder.c_str(), events | IN_ONLYDIR) < 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        return base::fail("The sync folder " + folder + " cannot be watched: " + why + ".");
    }
    return FolderWatch(fd);
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
}

// The moved-from object is left at -1 so its destructor closes nothing.
FolderWatch::FolderWatch(FolderWatch&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

bool FolderWatch::drain() {
    bool relevant = false;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An overflow means events were dropped, so it is treated as if a change file was
            // touched.
            if (event->mask & IN_Q_OVERFLOW) relevant = true;
            if (event->len > 0 && is_change_file_name(event->name)) relevant = true;
            // Each record is the fixed header followed by len bytes of padded name, so this steps
            // to the next record in the buffer.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return relevant;
}

}  // namespace host
