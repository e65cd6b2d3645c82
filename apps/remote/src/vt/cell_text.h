#pragma once
// A cell's character as UTF-8, for drawing and for reading the screen as text.
#include <string>

namespace remote {

// Surrogates and values past U+10FFFF cannot be encoded; they become U+FFFD.
void append_cell_char(std::string& out, char32_t ch);

}  // namespace remote
