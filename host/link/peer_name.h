#pragma once
// A name a peer gives itself, made safe to show beside a question the user must answer: it
// cannot break the text, hide its end or reorder what follows it.
#include <string>
#include <string_view>

namespace host {

// `raw` with malformed UTF-8, control characters and direction overrides each replaced by
// U+FFFD.
std::string printable_peer_name(std::string_view raw);

}  // namespace host
