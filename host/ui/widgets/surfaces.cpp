/*
 * Small drawing helpers shared by widgets: cards, pills, inside outlines, focus rings, edge strips
 * and vertically centred labels. Each is built from Scene fills and strokes plus TextRenderer
 * measurement.
 */
#include "host/ui/widgets/surfaces.h"

#include <algorithm>

namespace host {

void draw_card(Scene& scene, const Rect& rect, const ColorTokens& tokens, CardLook look) {
    Color fill = look.hovered ? tokens.surface_raised : tokens.surface;
    scene.fill_rounded_rect(rect, kCardRadius, fill);
    if (look.highlighted) {
        // A highlighted card draws a tint over its base fill and a thicker accent outline in place
        // of the plain border.
        scene.fill_rounded_rect(rect, kCardRadius, tokens.selection.with_opacity(0.35));
        draw_outline(scene, rect, kCardRadius, tokens.accent, 1.5);
    } else {
        draw_outline(scene, rect, kCardRadius, tokens.border, 1);
    }
}

void draw_pill(Scene& scene, const TextRenderer& text, const Rect& rect, std::string_view label, Color fill,
               Color text_color, double size, int weight) {
    // A radius of half the height makes both ends semicircles.
    scene.fill_rounded_rect(rect, rect.height() / 2, fill);
    draw_text_in(scene, text, rect, label, size, text_color, weight, true);
}

double pill_width(const TextRenderer& text, std::string_view label, double size, int weight, double padding) {
    return text.measure(label, size, weight).width + 2 * padding;
}

void draw_outline(Scene& scene, const Rect& rect, double radius, Color color, double width) {
    // A stroke is centred on its path, so insetting by half the width keeps it all inside `rect`.
    // The radius shrinks by the same half so the outer edge follows the original corner: width 1.5
    // and radius 8 give a rect inset by 0.75 with radius 7.25.
    const double half = width / 2;
    scene.stroke_rounded_rect(rect.inset(half, half), std::max(0.0, radius - half), width, color);
}

void draw_focus_ring(Scene& scene, const Rect& control, const ColorTokens& tokens) {
    constexpr double kGap = 2;
    constexpr double kWidth = 2;
    // The control is grown by 4 on each side and the outline is inset by 1, so the 2-wide stroke
    // covers 2 to 4 pixels outside the control, leaving a 2-pixel gap.
    draw_outline(scene, control.inset(-(kGap + kWidth), -(kGap + kWidth)), 8, tokens.accent, kWidth);
}

void draw_edge(Scene& scene, const Rect& rect, Edge edge, Color color, double width) {
    switch (edge) {
        // Each strip lies inside `rect` along the chosen side, `width` thick.
        case Edge::Top: scene.fill_rect({rect.x0, rect.y0, rect.x1, rect.y0 + width}, color); break;
        case Edge::Bottom: scene.fill_rect({rect.x0, rect.y1 - width, rect.x1, rect.y1}, color); break;
        case Edge::Left: scene.fill_rect({rect.x0, rect.y0, rect.x0 + width, rect.y1}, color); break;
        case Edge::Right: scene.fill_rect({rect.x1 - width, rect.y0, rect.x1, rect.y1}, color); break;
    }
}

void draw_text_in(Scene& scene, const TextRenderer& text, const Rect& rect, std::string_view label, double size,
                  Color color, int weight, bool centre) {
    const TextMetrics m = text.measure(label, size, weight);
    const double x = centre ? rect.x0 + (rect.width() - m.width) / 2 : rect.x0;
    // The draw origin is the top of the line box, so centring uses ascent plus descent. Size 13
    // with fixed metrics gives 13.65, so a 32-high rect puts y at y0 + 9.175.
    const double y = rect.y0 + (rect.height() - m.height()) / 2;
    text.draw_at(scene, label, {x, y}, size, color, weight);
}

}  // namespace host
