/*
 * Turns text-drawing requests into TextRun values handed to a Scene, and gives
 * FixedMetricsTextRenderer its fixed per-code-point metrics.
 */
#include "host/ui/text_renderer.h"

#include <string>

#include "host/ui/input/utf8.h"

namespace host {

void TextRenderer::draw_text(Scene& scene, std::string_view text, Color color, const Transform& transform, double size,
                             FontFace face) const {
    draw_text_weighted(scene, text, color, transform, size, kWeightRegular, face);
}

void TextRenderer::draw_text_weighted(Scene& scene, std::string_view text, Color color, const Transform& transform,
                                      double size, int weight, FontFace face) const {
    // Empty text or a fully transparent colour reaches the scene as nothing at all, so recorded
    // scenes never hold such runs.
    if (text.empty() || color.a == 0) return;
    scene.draw_text(TextRun{std::string(text), face, size, weight, color, transform});
}

void TextRenderer::draw_at(Scene& scene, std::string_view text, Point origin, double size, Color color, int weight,
                           FontFace face) const {
    draw_text_weighted(scene, text, color, Transform::translate(origin.x, origin.y), size, weight, face);
}

TextMetrics FixedMetricsTextRenderer::measure(std::string_view text, double size, int weight, FontFace face) const {
    // For example, "héllo" at size 10 in Sans Regular has 5 code points × 0.55 × 10 = 27.5 width,
    // ascent 8 and descent 2.5. At Semibold or in Mono the width is 30.
    const double per_char = face == FontFace::Mono || weight >= kWeightSemibold ? 0.6 : 0.55;
    return {static_cast<double>(utf8::count_code_points(text)) * per_char * size, 0.8 * size, 0.25 * size};
}

}  // namespace host
