/*
 * Hit-testing walks back from the last recorded region, so what was drawn on top wins.
 */
#include "app/hit_regions.h"

namespace remote {

const HitRegion* HitRegions::at(host::Point point) const {
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it)
        if (it->rect.contains(point)) return &*it;
    return nullptr;
}

}  // namespace remote
