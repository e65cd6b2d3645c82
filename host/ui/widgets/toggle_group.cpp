/*
 * Splits a track into equal segments and draws them as one segmented control. draw_toggle_group
 * paints the sunken, outlined track, asks toggle_group_segments for the segment rectangles and
 * fills each segment in order: the selected one in the accent colour with semibold label, a
 * hovered one raised, and others plain. It returns the same rectangles, so the caller can hit-test
 * against exactly what was drawn.
 */
#include "host/ui/widgets/toggle_group.h"

#include "host/ui/widgets/surfaces.h"

namespace host {
namespace {
constexpr double kTrackInset = 3;
constexpr double kTrackRadius = 9;
}  // namespace

// An empty group yields no segments, which also avoids dividing by zero below.
std::vector<Rect> toggle_group_segments(const Rect& rect, std::size_t count) {
    std::vector<Rect> segments;
    if (count == 0) return segments;
    const Rect inner = rect.inset(kTrackInset, kTrackInset);
    const double width = inner.width() / static_cast<double>(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double x0 = inner.x0 + width * static_cast<double>(i);
        // The last segment ends at inner.x1 itself rather than at a summed width, so rounding
        // never leaves a gap: a 100-wide rect insets to 94, and three segments of 31.33 each still
        // finish flush.
        segments.push_back({x0, inner.y0, i + 1 == count ? inner.x1 : x0 + width, inner.y1});
    }
    return segments;
}

std::vector<Rect> draw_toggle_group(Scene& scene, const TextRenderer& text, const Rect& rect,
                                    const std::vector<std::string>& labels, std::optional<std::size_t> selected,
                                    const ColorTokens& tokens, std::optional<std::size_t> hovered, double text_size) {
    scene.fill_rounded_rect(rect, kTrackRadius, tokens.surface_sunken);
    draw_outline(scene, rect, kTrackRadius, tokens.border);
    // The label count sets the segment count, so labels[i] below is always in range.
    std::vector<Rect> segments = toggle_group_segments(rect, labels.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // An empty `selected` equals no index, so no segment is drawn as selected.
        const bool on = selected == i;
        if (on) {
            // The segment radius is the track radius minus the inset, 9 − 3 = 6, so its corners
            // follow the track's curve.
            scene.fill_rounded_rect(segments[i], kTrackRadius - kTrackInset, tokens.accent);
        } else if (hovered == i) {
            scene.fill_rounded_rect(segments[i], kTrackRadius - kTrackInset, tokens.surface_raised);
        }
        draw_text_in(scene, text, segments[i], labels[i], text_size, on ? tokens.text_on_accent : tokens.text,
                     on ? kWeightSemibold : kWeightRegular, true);
    }
    return segments;
}

}  // namespace host
