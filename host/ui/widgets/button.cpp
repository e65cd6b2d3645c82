/*
 * Draws push buttons. look_for picks the fill, text and border colours from the kind and state.
 * draw_button then paints the fill, an outline when the border is not transparent, and a centred
 * semibold label, all faded by the same opacity when disabled. button_state derives hover and
 * press from the pointer, and button_width measures the label at the same weight the drawing uses.
 */
#include "host/ui/widgets/button.h"

#include <algorithm>

#include "host/ui/widgets/surfaces.h"

namespace host {
namespace {

constexpr double kButtonRadius = 8;
constexpr double kButtonPadding = 16;
constexpr double kDisabledOpacity = 0.45;

struct Look {
    Color fill;
    Color text;
    Color border;
};

// Hover and press count only when the button is enabled, so a disabled button shows its resting
// colours, only faded. For Ghost and Secondary, `selected` wins over press and hover. Primary and
// Danger ignore it.
Look look_for(ButtonKind kind, ButtonState state, const ColorTokens& t) {
    const bool hot = state.hovered && !state.disabled;
    const bool down = state.pressed && !state.disabled;
    switch (kind) {
        case ButtonKind::Primary:
            return {down ? t.accent_pressed : hot ? t.accent_hover : t.accent, t.text_on_accent, rgba(0, 0, 0, 0)};
        case ButtonKind::Danger:
            // Danger rests as a raised surface with danger-coloured text and border, and turns
            // solid danger with accent-contrast text when hovered or pressed.
            return {down || hot ? t.danger : t.surface_raised, down || hot ? t.text_on_accent : t.danger, t.danger};
        case ButtonKind::Ghost:
            return {state.selected ? t.selection
                    : down         ? t.surface_sunken
                    : hot          ? t.surface_raised
                                   : rgba(0, 0, 0, 0),
                    t.text, rgba(0, 0, 0, 0)};
        // Secondary uses the shared look below.
        case ButtonKind::Secondary: break;
    }
    return {state.selected ? t.selection
            : down         ? t.surface_sunken
            : hot          ? t.border
                           : t.surface_raised,
            t.text, state.selected ? t.accent : t.border};
}

}  // namespace

ButtonState button_state(const Rect& rect, Point pointer, bool pointer_down, bool disabled) {
    const bool over = rect.contains(pointer);
    // A press counts only while the pointer is over the button, so dragging off shows it released.
    // `selected` is left false for the caller to set.
    return {.hovered = over, .pressed = over && pointer_down, .disabled = disabled};
}

void draw_button(Scene& scene, const TextRenderer& text, const Rect& rect, std::string_view label, ButtonKind kind,
                 ButtonState state, const ColorTokens& tokens, double text_size) {
    const Look look = look_for(kind, state, tokens);
    const double opacity = state.disabled ? kDisabledOpacity : 1.0;
    // The radius is capped at half the height, so a 12-pixel-high button gets radius 6 and fully
    // rounded ends.
    const double radius = std::min(kButtonRadius, rect.height() / 2);
    scene.fill_rounded_rect(rect, radius, look.fill.with_opacity(opacity));
    // Primary and Ghost borders are fully transparent, so they get no outline call.
    if (look.border.a != 0) draw_outline(scene, rect, radius, look.border.with_opacity(opacity));
    draw_text_in(scene, text, rect, label, text_size, look.text.with_opacity(opacity), kWeightSemibold, true);
}

double button_width(const TextRenderer& text, std::string_view label, double text_size) {
    return text.measure(label, text_size, kWeightSemibold).width + 2 * kButtonPadding;
}

}  // namespace host
