#pragma once
// Lines of text laid out once and kept: shaping is the dear part of measuring and drawing, and
// a frame repeats the same few hundred lines. Shared by every renderer and scene of the
// process; bounded, and emptied wholesale when full.
#include <QFont>
#include <QStaticText>
#include <cstddef>
#include <string_view>

#include "host/ui/text_renderer.h"

namespace host {

inline constexpr std::size_t kTextLayoutCacheLines = 4096;

struct LaidOutLine {
    QFont font;           // at a whole pixel size
    double factor = 1.0;  // scales `font` to the requested size
    TextMetrics metrics;  // in the requested size
    QStaticText text;     // laid out in `font`, plain text
};

// The line for `text` in that face, size and weight, laid out on first use.
LaidOutLine laid_out_line(std::string_view text, FontFace face, double size, int weight);

// Lines kept at the moment; for tests of the bound.
std::size_t text_layout_cache_size();

}  // namespace host
