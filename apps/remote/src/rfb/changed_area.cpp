#include "rfb/changed_area.h"

#include <algorithm>

namespace remote {

// An empty side is ignored so that it cannot pull the bounds toward the origin.
PixelArea bounding_area(const PixelArea& a, const PixelArea& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

ChangedArea ChangedArea::everywhere() {
    ChangedArea all;
    all.whole_ = true;
    return all;
}

// Once 32 areas are held, the 33rd is merged together with all of them into one bounding area.
// After that, the list restarts at a count of 1.
void ChangedArea::add(const PixelArea& area) {
    if (whole_ || area.empty()) return;
    if (count_ < kMaxAreas) {
        areas_[count_++] = area;
        return;
    }
    PixelArea all = area;
    for (const PixelArea& other : areas_) all = bounding_area(all, other);
    areas_[0] = all;
    count_ = 1;
}

// A whole other area makes this one whole as well.
void ChangedArea::add(const ChangedArea& other) {
    if (other.whole_) return add_everywhere();
    for (const PixelArea& area : other.areas()) add(area);
}

// The list is dropped because a whole area ignores it.
void ChangedArea::add_everywhere() {
    whole_ = true;
    count_ = 0;
}

void ChangedArea::clear() {
    whole_ = false;
    count_ = 0;
}

}  // namespace remote
