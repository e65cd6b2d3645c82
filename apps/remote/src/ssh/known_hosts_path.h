#pragma once
// Where the trust file lives, and the checks that keep it private to the user. Problems are
// reported, never repaired.
#include <filesystem>

#include "core/result.h"

namespace remote {

// REMOTE_SSH_KNOWN_HOSTS (raw bytes, the file itself; its directory is never created), else
// <state dir>/orvi/remote/known-hosts.json with the directory created private when missing.
// Either way the directory and the file pass the checks below.
Result<std::filesystem::path> known_hosts_path();

// The parent must be a real directory closed to group and others; the file, when it exists,
// a regular file closed to group and others. Symbolic links are refused, never followed.
Status check_store_file(const std::filesystem::path& path);

}  // namespace remote
