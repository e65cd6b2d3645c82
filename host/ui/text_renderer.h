#pragma once
// Measures and draws single lines of text. The origin of a drawn line is the top of its line
// box: drawing at (x, y) puts the ascent's top at y and the baseline at y + ascent.
#include <string_view>

#include "host/ui/scene.h"

namespace host {

struct TextMetrics {
    double width = 0;    // advance of the whole run
    double ascent = 0;   // line box top to baseline
    double descent = 0;  // baseline to line box bottom
    double height() const { return ascent + descent; }
};

class TextRenderer {
public:
    virtual ~TextRenderer() = default;

    virtual TextMetrics measure(std::string_view text, double size, int weight = kWeightRegular,
                                FontFace face = FontFace::Sans) const = 0;
    // Device pixels per logical pixel of the surface being drawn.
    virtual double scale_factor() const { return 1.0; }

    void draw_text(Scene& scene, std::string_view text, Color color, const Transform& transform, double size,
                   FontFace face = FontFace::Sans) const;
    void draw_text_weighted(Scene& scene, std::string_view text, Color color, const Transform& transform, double size,
                            int weight, FontFace face = FontFace::Sans) const;
    // Convenience: a line whose line box starts at `origin`.
    void draw_at(Scene& scene, std::string_view text, Point origin, double size, Color color,
                 int weight = kWeightRegular, FontFace face = FontFace::Sans) const;
};

// Deterministic metrics for tests and for layout without fonts: every code point advances
// 0.6 × size (Mono) or 0.55 × size (Sans, 0.6 × size from Semibold up); ascent 0.8 × size,
// descent 0.25 × size.
class FixedMetricsTextRenderer final : public TextRenderer {
public:
    explicit FixedMetricsTextRenderer(double scale = 1.0) : scale_(scale) {}
    TextMetrics measure(std::string_view text, double size, int weight = kWeightRegular,
                        FontFace face = FontFace::Sans) const override;
    double scale_factor() const override { return scale_; }

private:
    double scale_;
};

}  // namespace host
