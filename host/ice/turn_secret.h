#pragma once
// The secret this machine shares with its TURN relay, read from a file so it never appears on
// a command line or in a log. Like the device key, a file others may read is refused.
#include <string>

#include "platform/base/result.h"

namespace host {

inline constexpr std::size_t kMaxTurnSecret = 1024;

// The file's text without its trailing line break and spaces; an empty secret is refused.
base::Result<std::string> read_turn_secret(const std::string& path);

}  // namespace host
