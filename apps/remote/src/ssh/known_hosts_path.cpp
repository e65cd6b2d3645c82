/*
 * Finds the trust file and checks that it is private before anyone reads or writes it.
 * known_hosts_path either checks the path given by REMOTE_SSH_KNOWN_HOSTS, or builds the default
 * path under the user's state directory, creating that directory when it is absent, and then
 * checks it. check_store_file is also called by the store code around every load and save. It uses
 * lstat, so a link in place of the directory or the file is seen as a link and refused rather than
 * followed. A file that does not exist yet passes.
 */
#include "ssh/known_hosts_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "host/files/state_dir.h"

namespace remote {
namespace {

namespace fs = std::filesystem;

Error system_error_text(int err) {
    return fail(std::generic_category().message(err));
}

Status closed_to_others(const struct stat& st, const char* name) {
    // 077 keeps only the group and other permission bits: mode 0640 leaves 040 and is refused,
    // while 0600 and 0700 leave 0 and pass.
    if ((st.st_mode & 077) != 0) {
        return fail(std::string(name) + " must not be accessible to group or other users");
    }
    return {};
}

Status check_private_dir(const fs::path& dir) {
    struct stat st {};
    // lstat, not stat: a parent that is a symbolic link reports a link type and fails the
    // directory test on the next line.
    if (::lstat(dir.c_str(), &st) != 0) return system_error_text(errno);
    if (!S_ISDIR(st.st_mode)) return fail("SSH host-key store parent must be a real directory");
    return closed_to_others(st, "SSH host-key store parent");
}

// Parents get the usual 0777 before the umask; the store directory itself is never
// visible to others, not even between its creation and the mode change.
Status create_store_dir(const fs::path& dir) {
    std::error_code ec;
    // Only the ancestors are made here; the store directory is made by mkdir below so that it is
    // 0700 from the moment it exists.
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail(ec.message());
    // EEXIST is accepted so that a directory created by someone else in the meantime is not an
    // error; the chmod that follows sets it to exactly 0700 either way, and also restores owner
    // bits that a umask may have removed.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return system_error_text(errno);
    if (::chmod(dir.c_str(), 0700) != 0) return system_error_text(errno);
    return {};
}

Status ensure_store_dir(const fs::path& dir) {
    struct stat st {};
    // Anything already at this path is left as it is, whatever its type; check_store_file later
    // decides whether it is acceptable.
    if (::lstat(dir.c_str(), &st) == 0) return {};
    if (errno != ENOENT) return system_error_text(errno);
    return create_store_dir(dir);
}

}  // namespace

Status check_store_file(const fs::path& path) {
    const fs::path parent = path.parent_path();
    if (parent.empty()) return fail("SSH host-key store has no private parent directory");
    if (auto dir = check_private_dir(parent); !dir) return dir;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // A missing file passes: loading treats it as an empty store, and saving creates it.
        if (errno == ENOENT) return {};
        return system_error_text(errno);
    }
    if (!S_ISREG(st.st_mode)) return fail("SSH host-key store must be a regular file");
    return closed_to_others(st, "SSH host-key store");
}

Result<fs::path> known_hosts_path() {
    // The override is only checked; neither its directory nor the file is created.
    if (const char* override_path = std::getenv("REMOTE_SSH_KNOWN_HOSTS")) {
        fs::path path(override_path);
        if (auto checked = check_store_file(path); !checked) return std::move(checked).take_error();
        return path;
    }
    auto state = host::user_state_dir();
    if (!state) return fail("no private state directory is available for SSH host trust");
    const fs::path dir = *state / "orvi" / "remote";
    // The directory must exist before check_store_file runs, because check_private_dir fails when
    // lstat fails on the parent.
    if (auto made = ensure_store_dir(dir); !made) return std::move(made).take_error();
    const fs::path path = dir / "known-hosts.json";
    if (auto checked = check_store_file(path); !checked) return std::move(checked).take_error();
    return path;
}

}  // namespace remote
