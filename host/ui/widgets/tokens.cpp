/*
 * Builds the dark palette with designated initialisers, one colour per token. Only selection is
 * given with alpha, through rgba, so selected text stays visible beneath it; a token left out here
 * would be value-initialised.
 */
#include "host/ui/widgets/tokens.h"

namespace host {

ColorTokens ColorTokens::dark() {
    return {
        .background = hex(0x15171C),
        .surface = hex(0x1E2128),
        .surface_raised = hex(0x282C35),
        .surface_sunken = hex(0x111318),
        .border = hex(0x30343E),
        .border_strong = hex(0x4A5060),
        .text = hex(0xE8EAEE),
        .text_muted = hex(0x9AA1AE),
        .text_on_accent = hex(0xFFFFFF),
        .accent = hex(0x3D7BF5),
        .accent_hover = hex(0x5A8FF7),
        .accent_pressed = hex(0x2F66D6),
        .selection = rgba(0x3D, 0x7B, 0xF5, 0x66),
        .danger = hex(0xE5534B),
        .warning = hex(0xE0A43A),
        .success = hex(0x3FB871),
        .scrim = hex(0x000000),
        .tooltip = hex(0x2E323C),
        .tooltip_text = hex(0xF2F3F5),
    };
}

}  // namespace host
