/*
 * Replaces a file's content by writing a fresh temporary beside it, forcing it to disk, renaming
 * it over the target and then forcing the directory entry to disk. The helpers supply the
 * temporary name, a full write that survives short writes and interrupts, and the directory sync.
 * Every error travels back as a std::error_code built from errno.
 */
#include "host/files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

namespace host {
namespace {

std::error_code last_error() {
    return {errno, std::generic_category()};
}

std::string temp_name_for(const std::filesystem::path& path) {
    // One generator per thread, seeded once from the random device, so writers on different
    // threads need no lock.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string name(1, '.');
    name.append(path.filename().string()).append(".tmp-");
    const char* digits = "0123456789abcdef";
    auto r = rng();
    // Twelve hex digits taken four bits at a time from the low 48 bits of one draw. For a/key this
    // gives a/.key.tmp- plus those digits: a hidden name in the same directory, so the rename
    // never crosses file systems.
    for (int i = 0; i < 12; ++i, r >>= 4) name += digits[r & 15];
    return (path.parent_path() / name).string();
}

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        // A short write drops only what was written, and the loop sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code sync_directory(const std::filesystem::path& dir) {
    // An empty parent, as for a bare file name, means the current directory.
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::error_code ec;
    if (::fsync(fd) != 0) ec = last_error();
    ::close(fd);
    return ec;
}

}  // namespace

std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    const std::string temp = temp_name_for(path);
    // O_EXCL: never reuse a name someone else planted; the mode applies from creation on.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return last_error();
    std::error_code ec = write_all(fd, bytes);
    // The umask may have narrowed the mode at creation; set exactly what was asked.
    if (!ec && ::fchmod(fd, mode) != 0) ec = last_error();
    if (!ec && ::fsync(fd) != 0) ec = last_error();
    if (::close(fd) != 0 && !ec) ec = last_error();
    // The rename comes only after the data is on disk, so the target never names a half-written
    // file.
    if (!ec && ::rename(temp.c_str(), path.c_str()) != 0) ec = last_error();
    if (ec) {
        ::unlink(temp.c_str());
        return ec;
    }
    // The rename lasts only once the directory is flushed. An error here is reported although the
    // new content is already in place.
    return sync_directory(path.parent_path());
}

}  // namespace host
