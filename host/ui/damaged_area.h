#pragma once
// Where a window's next frame differs from the last one drawn, in logical pixels: a few
// rectangles, merged into the one that bounds them all when there are too many, or the whole
// window.
#include <cstddef>
#include <vector>

#include "host/ui/geometry.h"

namespace host {

class DamagedArea {
public:
    static constexpr std::size_t kMaxRects = 16;

    static DamagedArea everywhere();

    void add(const Rect& rect);
    void add_everywhere();
    void clear();

    bool whole() const { return whole_; }
    bool empty() const { return !whole_ && rects_.empty(); }
    // Meaningless when whole().
    const std::vector<Rect>& rects() const { return rects_; }

private:
    std::vector<Rect> rects_;
    bool whole_ = false;
};

}  // namespace host
