#pragma once
// Clickable rectangles recorded in drawing order, each with the message a press raises.
#include <vector>

#include "app/ui_message.h"
#include "host/ui/geometry.h"

namespace remote {

struct HitRegion {
    UiMessage message;
    host::Rect rect;
};

class HitRegions {
public:
    void clear() { regions_.clear(); }
    void add(UiMessage message, const host::Rect& rect) { regions_.push_back({std::move(message), rect}); }
    // The most recently recorded region containing the point, or null.
    const HitRegion* at(host::Point point) const;
    const std::vector<HitRegion>& all() const { return regions_; }

private:
    std::vector<HitRegion> regions_;
};

}  // namespace remote
