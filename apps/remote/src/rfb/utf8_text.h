#pragma once
// UTF-8 helpers for the texts an RFB server sends and the keys the user types.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/utf8.h"

namespace remote {

// Drops trailing Unicode White_Space (the input must be valid UTF-8).
std::string_view trim_trailing_unicode_space(std::string_view text);

// The first code point of valid UTF-8 text, or nothing for empty or invalid text.
std::optional<char32_t> first_code_point(std::string_view text);

}  // namespace remote
