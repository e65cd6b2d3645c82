/*
 * Encodes a terminal cell's character and its combining marks as UTF-8, appending to a caller's
 * string; append_cell_text calls append_cell_char for the base character and for each nonzero
 * mark.
 */
#include "vt/cell_text.h"

namespace remote {

void append_cell_char(std::string& out, char32_t ch) {
    // Surrogates and values past U+10FFFF cannot be encoded; they show as the replacement mark.
    if ((ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF) ch = 0xFFFD;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        // Two bytes carry 11 bits: U+00E9 gives C3 A9.
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

void append_cell_text(std::string& out, const TerminalCell& cell) {
    // Width zero is the second half of a wide character, so nothing is appended.
    if (cell.width == 0) return;
    append_cell_char(out, cell.ch);
    for (char32_t mark : cell.marks)
        if (mark != 0) append_cell_char(out, mark);
}

}  // namespace remote
