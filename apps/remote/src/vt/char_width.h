#pragma once
// How many cells a character takes on the terminal grid.
#include <cstdint>

namespace remote {

// 0 for combining marks and other zero-width characters, 2 for East Asian wide and full-width
// characters and emoji, 1 for the rest. C0 and C1 controls never reach it.
int char_width(char32_t ch);

}  // namespace remote
