#pragma once
#include <cstdint>

namespace remote {

// A terminal's grid; 80 by 24 until a window gives it a size.
struct TerminalSize {
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    friend constexpr bool operator==(TerminalSize, TerminalSize) = default;
};

}  // namespace remote
