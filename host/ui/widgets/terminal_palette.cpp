/*
 * Provides the dark terminal palette and a clamped lookup into its sixteen indexed colours.
 */
#include "host/ui/widgets/terminal_palette.h"

#include <algorithm>

namespace host {

Color TerminalPalette::color(int index) const {
    // Clamping keeps any int inside the array: 20 reads colour 15 and -3 reads colour 0.
    return indexed[static_cast<std::size_t>(std::clamp(index, 0, 15))];
}

TerminalPalette TerminalPalette::dark() {
    return {
        .indexed = {hex(0x1C1F26), hex(0xE06C6C), hex(0x8CC36B), hex(0xE5C07B), hex(0x61A0EF), hex(0xC678DD),
                    hex(0x56B6C2), hex(0xC8CCD4), hex(0x5C6370), hex(0xFF8080), hex(0xA8E08A), hex(0xFFD68A),
                    hex(0x82B8FF), hex(0xDE9CF0), hex(0x7ED4DE), hex(0xF2F4F8)},
        .foreground = hex(0xD7DAE0),
        .background = hex(0x0F1115),
    };
}

}  // namespace host
