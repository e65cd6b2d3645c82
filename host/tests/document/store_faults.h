#pragma once
// Breaking a document file from outside, so tests can watch a save fail.
#include <string>

namespace store_faults {

// From now on the file refuses every new change, as a full or read-only disk would.
void refuse_new_changes(const std::string& path);
// Undoes refuse_new_changes.
void accept_new_changes(const std::string& path);

}  // namespace store_faults
