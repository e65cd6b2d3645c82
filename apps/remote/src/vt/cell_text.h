#pragma once
// A cell's character as UTF-8, for drawing and for reading the screen as text.
#include <string>

#include "vt/terminal_cell.h"

namespace remote {

// Surrogates and values past U+10FFFF cannot be encoded; they become U+FFFD.
void append_cell_char(std::string& out, char32_t ch);
// The cell's character and its combining marks; nothing for the second half of a wide one.
void append_cell_text(std::string& out, const TerminalCell& cell);

}  // namespace remote
