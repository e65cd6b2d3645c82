#pragma once
// Terminal colours: sixteen indexed colours (0-7 normal, 8-15 bright), foreground, background.
#include <array>

#include "host/ui/color.h"

namespace host {

struct TerminalPalette {
    std::array<Color, 16> indexed;
    Color foreground;
    Color background;

    // Colour `index`, with indexes above 15 reading as 15 and below 0 as 0.
    Color color(int index) const;

    static TerminalPalette dark();
};

}  // namespace host
