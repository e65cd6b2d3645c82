#pragma once
// Unicode-aware helpers for the UTF-8 texts the user types and the document stores.
#include <string>
#include <string_view>

namespace remote {

// The text without leading and trailing characters of the Unicode White_Space property
// (blanks, tabs, line breaks, no-break spaces, ideographic spaces, ...). Ill-formed UTF-8 is
// never white space and stops the trimming.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing (special casings included, no locale), as search compares texts.
// Ill-formed sequences become U+FFFD first.
std::string to_lower_case(std::string_view text);

}  // namespace remote
