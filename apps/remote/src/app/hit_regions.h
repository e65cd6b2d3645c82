#pragma once
// Clickable rectangles recorded in drawing order, each with the message a press raises.
#include <cstdint>
#include <vector>

#include "app/ui_message.h"
#include "host/ui/geometry.h"

namespace remote {

// Tab visits the leading regions (the navigation) before the rest.
enum class TabOrder : std::uint8_t { Leading, Content };

struct HitRegion {
    UiMessage message;
    host::Rect rect;
    TabOrder order = TabOrder::Content;
};

class HitRegions {
public:
    void clear() { regions_.clear(); }
    void add(UiMessage message, const host::Rect& rect, TabOrder order = TabOrder::Content) {
        regions_.push_back({std::move(message), rect, order});
    }
    // The most recently recorded region containing the point, or null.
    const HitRegion* at(host::Point point) const;
    const std::vector<HitRegion>& all() const { return regions_; }

private:
    std::vector<HitRegion> regions_;
};

}  // namespace remote
