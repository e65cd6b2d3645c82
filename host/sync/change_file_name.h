#pragma once
// How change files are named in a sync folder: "<replica hex>.<segment>.odoc". A sync engine's
// conflict copies keep the extension ("<name>.sync-conflict-<stamp>.odoc") and are read too.
#include <optional>
#include <string>
#include <string_view>

#include "host/sync/change_file.h"

namespace host {

std::string change_file_name(const ReplicaId& replica, unsigned segment);
// The segment number when `name` is exactly one of `replica`'s own files.
std::optional<unsigned> own_segment(std::string_view name, const ReplicaId& replica);
// Any file a replica may have written, or a copy of one; hidden files (a sync engine's
// temporary files among them) are not.
bool is_change_file_name(std::string_view name);

}  // namespace host
