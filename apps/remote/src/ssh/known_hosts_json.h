#pragma once
// The trust file's JSON form, pure over bytes. Reading accepts each record as an object
// (members in any order, unknown members skipped) or as an array of its field values.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ssh/known_hosts.h"

namespace remote {

// A trust file holds a handful of pins; anything bigger is refused before it is read.
inline constexpr std::size_t kKnownHostsMaxBytes = 1024 * 1024;

Result<KnownHosts> parse_known_hosts(std::string_view bytes);

// Pretty JSON, two-space indentation, no trailing newline. Fails only for text that is not
// valid UTF-8.
Result<std::string> serialize_known_hosts(const KnownHosts& store);

}  // namespace remote
