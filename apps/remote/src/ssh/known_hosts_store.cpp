/*
 * Keeps the trust file on disk through check, read, parse, serialize and atomic-replace steps.
 * load_known_hosts checks the path, then reads it through read_store_bytes, which opens without
 * following links, confirms a regular file and stops one byte past the size limit, and passes the
 * bytes to parse_known_hosts. save_known_hosts checks the path, serializes, replaces the file with
 * mode 0600, and checks again. trust_host_key and forget_host_key each load the current file,
 * change the entries in memory and save only when something changed.
 */
#include "ssh/known_hosts_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

#include "host/files/atomic_write.h"
#include "ssh/known_hosts_json.h"
#include "ssh/known_hosts_path.h"

namespace remote {
namespace {

Error system_error_text(int err) {
    return fail(std::generic_category().message(err));
}

// Reads at most one byte past the size limit, so the parser can refuse an oversized file
// without it ever being held whole. Nothing when the file does not exist.
Result<std::optional<std::string>> read_store_bytes(const std::filesystem::path& path) {
    // O_NOFOLLOW and O_NONBLOCK: a link or a FIFO swapped in after the check neither is
    // followed nor blocks the reader.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        if (errno == ELOOP) return fail("SSH host-key store must be a regular file");
        return system_error_text(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return system_error_text(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("SSH host-key store must be a regular file");
    }
    // One byte past the limit, so a file of exactly kKnownHostsMaxBytes reads whole and a larger
    // one reaches the parser one byte too long.
    const std::size_t cap = kKnownHostsMaxBytes + 1;
    std::string bytes;
    // The first buffer is sized from fstat, clamped to the cap: a 200-byte file gets 200 bytes and
    // a 5 MiB file gets cap bytes.
    bytes.resize(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), cap));
    std::size_t used = 0;
    for (;;) {
        // A full buffer means either that the cap was reached, which ends the read, or that more
        // data may follow. A 200-byte file fills its 200 bytes, grows to 4296, and the next read
        // returns 0.
        if (used == bytes.size()) {
            if (bytes.size() >= cap) break;
            bytes.resize(std::min(cap, bytes.size() + 4096));
        }
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        // A read interrupted by a signal is retried; used has not moved.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return system_error_text(err);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unfilled tail, so the string holds exactly the bytes read.
    bytes.resize(used);
    return std::optional<std::string>{std::move(bytes)};
}

}  // namespace

Result<KnownHosts> load_known_hosts(const std::filesystem::path& path) {
    // The path checks come first; the O_NOFOLLOW and S_ISREG tests in read_store_bytes cover a
    // file swapped in after them.
    if (auto checked = check_store_file(path); !checked) return std::move(checked).take_error();
    auto bytes = read_store_bytes(path);
    if (!bytes) return std::move(bytes).take_error();
    // No file means an empty store, not an error.
    if (!bytes->has_value()) return KnownHosts{};
    return parse_known_hosts(**bytes);
}

Status save_known_hosts(const std::filesystem::path& path, const KnownHosts& store) {
    if (auto checked = check_store_file(path); !checked) return checked;
    auto text = serialize_known_hosts(store);
    if (!text) return std::move(text).take_error();
    // write_file_atomically reports failure as a non-empty error_code.
    if (auto ec = host::write_file_atomically(path, *text, 0600)) return fail(ec.message());
    // Checked again after writing, so success means the file now in place is a regular file closed
    // to group and others.
    return check_store_file(path);
}

Status trust_host_key(const std::filesystem::path& path, std::string_view host, std::uint16_t port,
                      const HostKeyIdentity& identity) {
    auto store = load_known_hosts(path);
    if (!store) return std::move(store).take_error();
    // A pin already held for this host and port decides the outcome; nothing is written in either
    // case.
    if (const KnownHostEntry* pin = find_known_host(*store, host, port)) {
        if (pin->identity == identity) return {};
        return fail("a different trusted host key already exists; forget it before retrusting");
    }
    // A new pin goes at the end of the list, and the store is written whole.
    store->entries.push_back(KnownHostEntry{std::string(host), port, identity});
    return save_known_hosts(path, *store);
}

Result<bool> forget_host_key(const std::filesystem::path& path, std::string_view host, std::uint16_t port) {
    auto store = load_known_hosts(path);
    if (!store) return std::move(store).take_error();
    // erase_if returns the number removed, so duplicate pins for the same (host, port) all go in
    // one call.
    auto removed =
        std::erase_if(store->entries, [&](const KnownHostEntry& e) { return e.host == host && e.port == port; });
    // Nothing matched, so the file is left untouched.
    if (removed == 0) return false;
    if (auto saved = save_known_hosts(path, *store); !saved) return std::move(saved).take_error();
    return true;
}

}  // namespace remote
