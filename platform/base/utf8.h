#pragma once
// UTF-8, the one way: strict decoding (no overlong forms, surrogates or values above U+10FFFF),
// encoding, and the lossy repair that puts one U+FFFD in place of each maximal ill-formed part.
#include <optional>
#include <string>
#include <string_view>

namespace base {

bool valid_code_point(char32_t c);

// One step through text at a byte offset: the code point there and its length, or, for an
// ill-formed part, nothing and the length of the maximal ill-formed subpart.
struct Utf8Step {
    std::optional<char32_t> code_point;
    std::size_t length = 1;
};
Utf8Step decode_utf8_at(std::string_view text, std::size_t at);
bool valid_utf8(std::string_view text);
// Empty when the text is not well-formed UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text);
// A code point that is not a valid one is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
// Well-formed text unchanged; each maximal ill-formed subpart becomes one U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace base
