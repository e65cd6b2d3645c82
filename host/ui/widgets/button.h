#pragma once
// Push buttons: a rounded rectangle with a centred label, looking hovered, pressed, disabled
// or selected as the caller says.
#include <string_view>

#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace host {

enum class ButtonKind { Primary, Secondary, Danger, Ghost };

struct ButtonState {
    bool hovered = false;
    bool pressed = false;
    bool disabled = false;
    bool selected = false;  // a toggle or navigation button showing its "on" state
};

// The state a button at `rect` shows for a pointer at `pointer`, held down or not.
ButtonState button_state(const Rect& rect, Point pointer, bool pointer_down, bool disabled = false);

void draw_button(Scene& scene, const TextRenderer& text, const Rect& rect, std::string_view label, ButtonKind kind,
                 ButtonState state, const ColorTokens& tokens, double text_size = 13);

// Width that fits `label` with the standard padding.
double button_width(const TextRenderer& text, std::string_view label, double text_size = 13);

}  // namespace host
