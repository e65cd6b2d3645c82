#pragma once
// The broker and the relay are named by numeric addresses: the ICE agent takes no host names,
// and resolving one would leak which relay this machine uses to its resolver.
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base/result.h"

namespace host {

// "ip:port" or "[ipv6]:port", the port 1 to 65535.
base::Result<std::pair<std::string, std::uint16_t>> split_numeric_address(const std::string& text);

}  // namespace host
