#pragma once
// Code-point stepping over UTF-8 text. Malformed bytes count as one code point each, so any
// byte string can be edited without getting stuck.
#include <cstddef>
#include <string_view>

namespace host::utf8 {

std::size_t count_code_points(std::string_view text);
// The boundary after / before `pos` (pos itself at the ends).
std::size_t next_boundary(std::string_view text, std::size_t pos);
std::size_t previous_boundary(std::string_view text, std::size_t pos);
// `pos` moved back onto a code-point boundary, and to at most text.size().
std::size_t floor_boundary(std::string_view text, std::size_t pos);

}  // namespace host::utf8
