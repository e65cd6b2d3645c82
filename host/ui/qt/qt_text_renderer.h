#pragma once
// Text through Qt's font engine, with the faces named explicitly so the result does not
// depend on the desktop's font configuration: "DejaVu Sans" and "DejaVu Sans Mono".
#include <QFont>

#include "host/ui/text_renderer.h"

namespace host {

inline constexpr const char* kSansFamily = "DejaVu Sans";
inline constexpr const char* kMonoFamily = "DejaVu Sans Mono";

// The font for a run, at a whole pixel size, and the factor that scales it to `size`.
struct ScaledFont {
    QFont font;
    double factor = 1.0;
};
ScaledFont qt_font(FontFace face, double size, int weight);

class QtTextRenderer final : public TextRenderer {
public:
    explicit QtTextRenderer(double scale = 1.0) : scale_(scale) {}
    TextMetrics measure(std::string_view text, double size, int weight = kWeightRegular,
                        FontFace face = FontFace::Sans) const override;
    double scale_factor() const override { return scale_; }

private:
    double scale_;
};

}  // namespace host
