/*
 * Builds and parses the file names change files use in a sync folder, with the segment zero-padded
 * to at least four digits. Example: segment 7 becomes "<replica hex>.0007.odoc".
 */
#include "host/sync/change_file_name.h"

#include <cstdio>

#include "host/document/value.h"

namespace host {

namespace {
constexpr std::string_view extension = ".odoc";
constexpr std::size_t segment_digits = 4;
}  // namespace

std::string change_file_name(const ReplicaId& replica, unsigned segment) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*u", static_cast<int>(segment_digits), segment);
    return to_hex(replica) + "." + digits + std::string(extension);
}

std::optional<unsigned> own_segment(std::string_view name, const ReplicaId& replica) {
    const std::string prefix = to_hex(replica) + ".";
    if (!name.starts_with(prefix) || !name.ends_with(extension)) return std::nullopt;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    // Four to nine digits are accepted; nine decimal digits stay below the limit of a 32-bit
    // unsigned.
    if (digits.size() < segment_digits || digits.size() > 9) return std::nullopt;
    unsigned segment = 0;
    for (char c : digits) {
        // A conflict copy's suffix puts non-digits here, so the copy is not taken for one of this
        // replica's own files.
        if (c < '0' || c > '9') return std::nullopt;
        segment = segment * 10 + static_cast<unsigned>(c - '0');
    }
    return segment;
}

bool is_change_file_name(std::string_view name) {
    // A leading dot marks a hidden file, which is never taken.
    return !name.empty() && name.front() != '.' && name.size() > extension.size() && name.ends_with(extension);
}

}  // namespace host
