/*
 * Shows a hover tip after a delay. feed is called as the pointer moves; it restarts the timer only
 * when the region changes. visible and pending compare `now` with that start time. draw measures
 * the text and places a padded box by the anchor, kept inside the given bounds.
 */
#include "host/ui/widgets/tooltip.h"

#include <algorithm>

namespace host {
namespace {
constexpr double kTextSize = 12;
constexpr double kPaddingX = 8;
constexpr double kPaddingY = 5;
constexpr double kOffset = 16;  // below the pointer, clear of the cursor image
}  // namespace

void Tooltip::feed(std::optional<TooltipTarget> target, double now) {
    if (!target) {
        target_.reset();
        return;
    }
    // The same region keeps its start time, so moving within one element never restarts the delay.
    if (target_ && target_->region == target->region) {
        target_->text = std::move(target->text);
        // While the tip is still pending the anchor follows the pointer; once shown, it stays
        // where it appeared.
        if (!visible(now)) target_->anchor = target->anchor;  // a shown tip stays put
        return;
    }
    target_ = std::move(target);
    since_ = now;
}

void Tooltip::draw(Scene& scene, const TextRenderer& text, const Rect& bounds, const ColorTokens& tokens,
                   double now) const {
    if (!visible(now) || target_->text.empty()) return;
    const TextMetrics m = text.measure(target_->text, kTextSize);
    const double width = m.width + 2 * kPaddingX;
    const double height = m.height() + 2 * kPaddingY;
    // The upper limit is raised to bounds.x0 when the tip is wider than the bounds, because
    // std::clamp needs low ≤ high; the tip then starts at the left edge.
    const double x = std::clamp(target_->anchor.x, bounds.x0, std::max(bounds.x0, bounds.x1 - width));
    double y = target_->anchor.y + kOffset;
    // When the tip would run past the bottom, it flips above the anchor with a 4-pixel gap, but
    // never higher than the top edge.
    if (y + height > bounds.y1) y = std::max(bounds.y0, target_->anchor.y - height - 4);
    const Rect box = Rect::from_size(x, y, width, height);
    scene.fill_rounded_rect(box, 6, tokens.tooltip);
    text.draw_at(scene, target_->text, {x + kPaddingX, y + kPaddingY}, kTextSize, tokens.tooltip_text);
}

}  // namespace host
