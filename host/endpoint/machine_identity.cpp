/*
 * Loads this machine's device identity from a key file, or creates one when the file is absent.
 * The file is a fixed header line, then the 32-byte seed as 64 lower-case hex digits and a
 * newline; the public key is derived from the seed on load and on creation. The key's directory
 * must be private before the file is touched, and an existing file must be a private regular file
 * opened without following symlinks. Buffers holding the seed text are wiped once parsed or
 * written.
 */
#include "host/endpoint/machine_identity.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "host/files/atomic_write.h"
#include "host/files/state_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "orvi-device-key 1\n";
// Header, 64 hex digits for the 32 seed bytes, and the final newline.
constexpr std::size_t kFileSize = kHeader.size() + 64 + 1;

base::Error system_failure(const fs::path& path, int err) {
    return base::fail("Could not use this machine's device key at " + path.string() + ": " +
                      std::generic_category().message(err));
}

base::Error damaged(const fs::path& path) {
    return base::fail("This machine's device key at " + path.string() +
                      " is damaged; move it away to make a new device identity");
}

// The key's directory is made private from the start; an existing one must already be.
base::Status ensure_private_dir(const fs::path& dir) {
    std::error_code ec;
    // Only the parents are made with default modes; the key's own directory is created below with
    // 0700.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return base::fail("Could not create " + dir.parent_path().string() + ": " + ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return system_failure(dir, errno);
    struct stat st {};
    // lstat does not follow a symlink, so a link in place of the directory fails the S_ISDIR test.
    if (::lstat(dir.c_str(), &st) != 0) return system_failure(dir, errno);
    if (!S_ISDIR(st.st_mode)) return base::fail(dir.string() + " must be a directory");
    // Any group or other permission bit refuses the directory; one just made with 0700 passes,
    // since the umask can only clear bits.
    if ((st.st_mode & 077) != 0) {
        return base::fail("The directory of this machine's device key, " + dir.string() +
                          ", must not be accessible to other users");
    }
    return {};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<EndpointSeed> parse_key_file(std::string_view text) {
    // Size, header and final newline are checked before any digit is read, so the loop below stays
    // inside the text.
    if (text.size() != kFileSize || text.substr(0, kHeader.size()) != kHeader || text.back() != '\n') {
        return std::nullopt;
    }
    text.remove_prefix(kHeader.size());
    EndpointSeed seed{};
    for (std::size_t i = 0; i < seed.size(); ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        seed[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return seed;
}

base::Result<MachineIdentity> read_key(const fs::path& path, int fd) {
    struct stat st {};
    // fstat on the open descriptor checks the very file that is read, not whatever the path names
    // later.
    if (::fstat(fd, &st) != 0) return system_failure(path, errno);
    if (!S_ISREG(st.st_mode))
        return base::fail("This machine's device key at " + path.string() + " must be a regular file");
    if ((st.st_mode & 077) != 0) {
        return base::fail("This machine's device key at " + path.string() +
                          " is readable by other users; make it private (chmod 600) before sharing this machine");
    }
    // One byte more than a key file holds tells a longer file apart without reading all of it.
    char buffer[kFileSize + 1];
    std::size_t got = 0;
    while (got < sizeof buffer) {
        const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
        // An interrupted read is retried; a short read just continues the loop until end of file
        // or a full buffer.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return system_failure(path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    auto seed = parse_key_file(std::string_view(buffer, got));
    sodium_memzero(buffer, sizeof buffer);
    if (!seed) return damaged(path);
    MachineIdentity identity{*seed, endpoint_key_from_seed(*seed)};
    // identity holds its own copy of the seed, so this local one can be wiped.
    sodium_memzero(seed->data(), seed->size());
    return identity;
}

base::Result<MachineIdentity> create_key(const fs::path& path) {
    MachineIdentity identity;
    randombytes_buf(identity.seed.data(), identity.seed.size());
    identity.key = endpoint_key_from_seed(identity.seed);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(kHeader);
    for (std::uint8_t b : identity.seed) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0f]);
    }
    text.push_back('\n');
    // The file is asked for mode 0600, the mode read_key requires when it is loaded next.
    const std::error_code written = write_file_atomically(path, text, 0600);
    sodium_memzero(text.data(), text.size());
    if (written) return system_failure(path, written.value());
    return identity;
}

}  // namespace

std::optional<fs::path> machine_identity_path() {
    auto state = user_state_dir();
    if (!state) return std::nullopt;
    return *state / "orvi" / "host" / "device-key";
}

base::Result<MachineIdentity> load_or_create_machine_identity(const fs::path& path) {
    if (sodium_init() < 0) return base::fail("The cryptography library could not start");
    if (auto dir = ensure_private_dir(path.parent_path()); !dir) return std::move(dir).take_error();
    // O_NOFOLLOW makes a symlink at the key's path fail with ELOOP instead of being read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Only a missing file leads to a new key; any other failure is reported and the file left
        // as it is.
        if (errno == ENOENT) return create_key(path);
        if (errno == ELOOP)
            return base::fail("This machine's device key at " + path.string() + " must be a regular file");
        return system_failure(path, errno);
    }
    auto identity = read_key(path, fd);
    ::close(fd);
    return identity;
}

}  // namespace host
