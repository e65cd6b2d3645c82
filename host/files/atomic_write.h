#pragma once
// Replaces a whole file in one step: readers see either the old content or the new one,
// never a mix, and the new file carries exactly the given permission bits.
#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace host {

// Writes `bytes` to a temporary file beside `path` (created with `mode`), flushes it to disk,
// renames it over `path` and flushes the directory. Empty error code on success.
std::error_code write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

}  // namespace host
