#pragma once
// The design palette every screen draws with: neutral surfaces, one accent, status colours.
#include "host/ui/color.h"

namespace host {

struct ColorTokens {
    Color background;      // window
    Color surface;         // cards, panels
    Color surface_raised;  // hovered rows, secondary buttons
    Color surface_sunken;  // inputs, toggle-group tracks
    Color border;
    Color border_strong;  // focused inputs, hovered outlines
    Color text;
    Color text_muted;
    Color text_on_accent;
    Color accent;
    Color accent_hover;
    Color accent_pressed;
    Color selection;  // selected text and selected rows
    Color danger;
    Color warning;
    Color success;
    Color scrim;  // dims the content under a flap or a dialog (use with opacity)
    Color tooltip;
    Color tooltip_text;

    static ColorTokens dark();
};

}  // namespace host
