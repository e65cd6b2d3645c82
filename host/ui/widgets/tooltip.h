#pragma once
// Hover tooltips: the application feeds the region under the pointer every time the pointer
// moves; the tip shows once the pointer has rested on one region for the delay, and is drawn
// last, over everything else. Times are seconds on any monotonic clock the caller chooses.
#include <optional>
#include <string>

#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace host {

struct TooltipTarget {
    std::string region;  // identifies the hovered element; a new region restarts the delay
    std::string text;
    Point anchor;  // where the pointer rests, logical pixels
};

class Tooltip {
public:
    explicit Tooltip(double delay_seconds) : delay_(delay_seconds) {}

    // The pointer is over `target` (or over nothing that has a tip) at time `now`.
    void feed(std::optional<TooltipTarget> target, double now);
    void clear() { target_.reset(); }

    bool visible(double now) const { return target_ && now - since_ >= delay_; }
    // A tip is waiting for its delay: the caller draws a frame when it shows.
    bool pending(double now) const { return target_ && now - since_ < delay_; }
    // Seconds until a pending tip shows.
    std::optional<double> shows_in(double now) const {
        if (!pending(now)) return std::nullopt;
        return delay_ - (now - since_);
    }
    const std::optional<TooltipTarget>& target() const { return target_; }
    double delay() const { return delay_; }

    // Draws the tip when visible, below-right of the anchor and kept inside `bounds`.
    void draw(Scene& scene, const TextRenderer& text, const Rect& bounds, const ColorTokens& tokens, double now) const;

private:
    double delay_;
    std::optional<TooltipTarget> target_;
    double since_ = 0;
};

}  // namespace host
