/*
 * Maps the host's face, size and weight to a QFont at a whole pixel size, and measures text
 * through the shared line layout cache.
 */
#include "host/ui/qt/qt_text_renderer.h"

#include "host/ui/qt/text_layout_cache.h"

#include <algorithm>
#include <cmath>

namespace host {

ScaledFont qt_font(FontFace face, double size, int weight) {
    QFont font(QString::fromLatin1(face == FontFace::Mono ? kMonoFamily : kSansFamily));
    // The size is rounded to at least one pixel, and the factor restores the exact size: 13.4
    // gives 13 px with a factor of about 1.031, and 0.3 gives 1 px with a factor of 0.3.
    const int pixels = std::max(1, static_cast<int>(std::lround(size)));
    font.setPixelSize(pixels);
    font.setStyleStrategy(QFont::PreferAntialias);
    switch (weight) {
        case kWeightRegular: font.setWeight(QFont::Normal); break;
        case kWeightMedium: font.setWeight(QFont::Medium); break;
        case kWeightSemibold: font.setWeight(QFont::DemiBold); break;
        // Any weight other than the three named ones becomes Bold, or Black when it is above
        // kWeightBold.
        default: font.setWeight(weight > kWeightBold ? QFont::Black : QFont::Bold); break;
    }
    return {font, std::max(size, 0.0) / pixels};
}

TextMetrics QtTextRenderer::measure(std::string_view text, double size, int weight, FontFace face) const {
    return laid_out_line(text, face, size, weight).metrics;
}

}  // namespace host
