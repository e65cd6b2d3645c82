#pragma once
// UTF-8 to code points and back; text objects hold one code point per element.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

bool valid_code_point(char32_t c);
bool valid_utf8(std::string_view text);
// Empty when the text is not well-formed UTF-8 (overlong forms and surrogates included).
std::optional<std::u32string> decode_utf8(std::string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace host
