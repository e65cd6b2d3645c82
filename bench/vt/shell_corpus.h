#pragma once
// Deterministic stand-ins for what a remote shell writes to an 80x24 terminal.
#include <cstddef>
#include <string>

namespace vtbench {

// Plain listing lines, coloured lines, full-screen redraws with cursor moves and erases, and
// some UTF-8 text, interleaved, about `bytes` long.
std::string mixed_shell_output(std::size_t bytes);

// Lines of printable ASCII separated by CR LF.
std::string plain_ascii(std::size_t bytes);

}  // namespace vtbench
