/*
 * Reads the TURN secret from a file. It refuses a symbolic link, anything that is not a regular
 * file, a file with any group or other permission bit set, a file over kMaxTurnSecret bytes, and a
 * file that holds only line breaks and spaces.
 */
#include "host/ice/turn_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace host {

base::Result<std::string> read_turn_secret(const std::string& path) {
    const auto failed = [&](const std::string& why) {
        return base::fail("Could not use the TURN secret in " + path + ": " + why);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return failed(std::generic_category().message(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed("it is not a regular file");
    }
    if ((st.st_mode & 0077) != 0) {
        ::close(fd);
        return failed("others may read it; make it private to this user");
    }
    // One byte beyond the limit is read so an overlong file is told apart from one exactly at it.
    // The loop stops at end of file or on a read error other than EINTR.
    std::string secret(kMaxTurnSecret + 1, '\0');
    std::size_t size = 0;
    while (size < secret.size()) {
        const ssize_t n = ::read(fd, secret.data() + size, secret.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (size > kMaxTurnSecret) return failed("it is longer than a secret can be");
    secret.resize(size);
    // Only newline, carriage return and space are stripped, so "abc \r\n" yields "abc" while a
    // trailing tab stays.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r' || secret.back() == ' '))
        secret.pop_back();
    if (secret.empty()) return failed("it is empty");
    return secret;
}

}  // namespace host
