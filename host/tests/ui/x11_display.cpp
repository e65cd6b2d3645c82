/*
 * Starts a private X server for window tests, runs command-line tools with their output captured,
 * and turns xwd screen dumps into QImages. run_command and the XvfbDisplay constructor both fork
 * and replace the child through exec_or_die. The constructor learns the display number through a
 * pipe handed to the server as -displayfd, and sets name() only once a full line arrives. end()
 * and the destructor stop the server with SIGTERM and reap it. decode_xwd reads big-endian header
 * words, then each 32-bit pixel in the dump's own byte order, scaling each channel by its mask.
 */
#include "host/tests/ui/x11_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace host::testing {
namespace {

// Runs only in a forked child: if the exec fails, _exit(127) ends it without running the atexit
// handlers or stdio flushes copied from the parent.
[[noreturn]] void exec_or_die(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

// Reads header word `field`, most significant byte first; field 4 is bytes 16 to 19. There is no
// bounds check, so decode_xwd checks the size first.
std::uint32_t be32(const std::string& b, std::size_t field) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + field * 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Scales the bits under `mask` to 0..255. Mask 0x00FF0000 gives shift 16 and max 255, so values
// pass unchanged. A 5-bit mask 0x1F gives max 31, so 16 maps to 16*255/31 = 131. A zero mask
// returns 0 before any division.
int channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t value = (pixel & mask) >> shift;
    const std::uint32_t max = mask >> shift;
    return static_cast<int>(value * 255 / max);
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv) {
    int out[2];
    // On pipe failure the result stays default: exit code -1 and no output.
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        exec_or_die(argv);
    }
    ::close(out[1]);
    CommandResult result;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports -1; a failed exec shows as 127.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // Entries are tried in PATH order. Without PATH, only /usr/bin and /bin are searched.
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

XvfbDisplay::XvfbDisplay(int width, int height, XServer server) {
    const std::string program = server == XServer::Xvfb ? "Xvfb" : "Xvnc";
    const std::string package = server == XServer::Xvfb ? "xvfb" : "tigervnc-standalone-server";
    // Checked before forking so a missing server gets a message naming its package.
    if (find_program(program).empty()) {
        error_ = program + " is not installed (Debian package " + package + ")";
        return;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        error_ = "pipe failed";
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (server == XServer::Xvfb) {
            // ready[1] survives the exec because the pipe was made without close-on-exec; its
            // number is the -displayfd argument.
            exec_or_die({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", size + "x24", "-nolisten",
                         "tcp", "-noreset"});
        }
        // No VNC port: only the X side is wanted.
        exec_or_die({"Xvnc", "-displayfd", std::to_string(ready[1]), "-geometry", size, "-depth", "24",
                     "-SecurityTypes", "None", "-rfbport", "-1", "-nolisten", "tcp", "-noreset"});
    }
    ::close(ready[1]);
    // Xvfb writes the display number it chose once it accepts clients.
    std::string number;
    pollfd pfd{ready[0], POLLIN, 0};
    // Stops at a newline, after 10 seconds without data, or when read hits end of file because the
    // server exited.
    while (number.find('\n') == std::string::npos && ::poll(&pfd, 1, 10000) > 0) {
        char c[16];
        const ssize_t n = ::read(ready[0], c, sizeof c);
        if (n <= 0) break;
        number.append(c, static_cast<std::size_t>(n));
    }
    ::close(ready[0]);
    // pid_ still holds the child here, so end() will still stop a server that started but never
    // reported.
    if (number.find('\n') == std::string::npos) {
        error_ = program + " did not start (Debian package " + package + ")";
        return;
    }
    // For example, "99\n" gives ":99".
    name_ = ":" + number.substr(0, number.find('\n'));
}

XvfbDisplay::~XvfbDisplay() {
    end();
}

void XvfbDisplay::end() {
    // Covers never started, failed fork and already ended. Resetting pid_ to -1 makes a second
    // call return at once.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

QImage decode_xwd(const std::string& bytes) {
    constexpr std::size_t kFields = 25;
    // 25 header words of 4 bytes each means at least 100 bytes.
    if (bytes.size() < kFields * 4) return {};
    const std::uint32_t header_size = be32(bytes, 0);
    const std::uint32_t format = be32(bytes, 2);
    const std::uint32_t width = be32(bytes, 4);
    const std::uint32_t height = be32(bytes, 5);
    const std::uint32_t byte_order = be32(bytes, 7);
    const std::uint32_t bits_per_pixel = be32(bytes, 11);
    const std::uint32_t bytes_per_line = be32(bytes, 12);
    const std::uint32_t red = be32(bytes, 14), green = be32(bytes, 15), blue = be32(bytes, 16);
    const std::uint32_t colours = be32(bytes, 19);
    constexpr std::uint32_t kZPixmap = 2;
    // Only 32-bit ZPixmap dumps are read. The 8192 cap bounds the QImage allocation.
    if (format != kZPixmap || bits_per_pixel != 32 || width == 0 || height == 0 || width > 8192 || height > 8192)
        return {};
    // Pixels follow the header (header_size bytes, word 0) and the colour map of 12 bytes per
    // entry.
    const std::size_t start = std::size_t{header_size} + std::size_t{colours} * 12;
    // For example, 100x50 with 400 bytes per line needs start + 20000 bytes.
    if (bytes.size() < start + std::size_t{bytes_per_line} * height) return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start +
                            std::size_t{y} * bytes_per_line + std::size_t{x} * 4;
            // Byte order 0 stores the least significant byte first.
            const std::uint32_t pixel =
                byte_order == 0
                    ? (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0])
                    : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3]);
            image.setPixel(static_cast<int>(x), static_cast<int>(y),
                           qRgb(channel(pixel, red), channel(pixel, green), channel(pixel, blue)));
        }
    return image;
}

}  // namespace host::testing
