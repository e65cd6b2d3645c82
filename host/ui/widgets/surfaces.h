#pragma once
// Surfaces: cards, pills, outlines and edge strokes.
#include <string_view>

#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace host {

inline constexpr double kCardRadius = 12;

struct CardLook {
    bool highlighted = false;  // selected row: accent border and a tinted fill
    bool hovered = false;
};

// A rounded card with a one-pixel border.
void draw_card(Scene& scene, const Rect& rect, const ColorTokens& tokens, CardLook look = {});

// A fully rounded label: `fill` behind `text` centred in `rect`.
void draw_pill(Scene& scene, const TextRenderer& text, const Rect& rect, std::string_view label, Color fill,
               Color text_color, double size = 12, int weight = kWeightSemibold);
// The width a pill needs for `label` with `padding` on each side.
double pill_width(const TextRenderer& text, std::string_view label, double size = 12, int weight = kWeightSemibold,
                  double padding = 10);

// A stroke following the inside of `rect`.
void draw_outline(Scene& scene, const Rect& rect, double radius, Color color, double width = 1);

// The keyboard's focus: a ring just outside the control, clear of its own border.
void draw_focus_ring(Scene& scene, const Rect& control, const ColorTokens& tokens);

enum class Edge { Top, Bottom, Left, Right };
// A hairline along one edge of `rect`, inside it.
void draw_edge(Scene& scene, const Rect& rect, Edge edge, Color color, double width = 1);

// Text centred vertically in `rect`, starting at its left edge (or centred horizontally).
void draw_text_in(Scene& scene, const TextRenderer& text, const Rect& rect, std::string_view label, double size,
                  Color color, int weight = kWeightRegular, bool centre = false);

}  // namespace host
