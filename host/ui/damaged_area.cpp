/*
 * Collects damaged rectangles up to kMaxRects. A seventeenth collapses them all into one bounding
 * box, and whole-window damage ignores further adds until clear().
 */
#include "host/ui/damaged_area.h"

#include <algorithm>

namespace host {

DamagedArea DamagedArea::everywhere() {
    DamagedArea all;
    all.whole_ = true;
    return all;
}

void DamagedArea::add(const Rect& rect) {
    // Empty rectangles add nothing.
    if (whole_ || rect.empty()) return;
    if (rects_.size() < kMaxRects) {
        rects_.push_back(rect);
        return;
    }
    Rect all = rect;
    for (const Rect& r : rects_)
        all = {std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1), std::max(all.y1, r.y1)};
    rects_.assign(1, all);
}

void DamagedArea::add_everywhere() {
    whole_ = true;
    rects_.clear();
}

void DamagedArea::clear() {
    whole_ = false;
    rects_.clear();
}

}  // namespace host
