/*
 * Holds the navigation panel's open choice and its eased position, and derives the frame's
 * rectangles from them. layout runs with each new width: it applies a pending request, snaps the
 * panel on the first call, and resets the choice to Automatic when the width crosses kNarrowWidth.
 * advance then eases position toward target(). content_rect, panel_rect and nav_button_rects read
 * that position.
 */
#include "app/navigation.h"

#include <algorithm>
#include <cmath>

namespace remote {

double Navigation::target() const {
    switch (open) {
        case NavOpen::Open: return 1.0;
        case NavOpen::Closed: return 0.0;
        // In Automatic mode a narrow layout is closed; a wide one follows default_open.
        case NavOpen::Automatic: return narrow ? 0.0 : (default_open ? 1.0 : 0.0);
    }
    return 0.0;
}

bool Navigation::moving() const {
    return !animations_suspended && std::abs(target() - position) >= kNavSnap;
}

bool Navigation::layout(double width) {
    narrow = width < kNarrowWidth;
    if (request != NavRequest::None) {
        open = request == NavRequest::Open ? NavOpen::Open : NavOpen::Closed;
        position = target();
        request = NavRequest::None;
    }
    // On the first layout there is no previous width, so the panel snaps to its target instead of
    // animating in.
    if (!last_narrow) {
        last_narrow = narrow;
        position = target();
        return false;
    }
    if (*last_narrow == narrow) return false;
    // Crossing the breakpoint forgets the user's explicit choice.
    open = NavOpen::Automatic;
    last_narrow = narrow;
    return true;
}

bool Navigation::advance(double dt) {
    const double goal = target();
    if (animations_suspended) {
        position = goal;
        return false;
    }
    // Clamping keeps a negative dt from moving backwards. With step 0.1 and rate 14, each call
    // covers 1 − e^−1.4 ≈ 75% of the remaining distance.
    const double step = std::clamp(dt, 0.0, kNavMaxStep);
    position += (goal - position) * (1.0 - std::exp(-kNavEaseRate * step));
    // Below kNavSnap the remaining tail is dropped, so the animation ends instead of approaching
    // the target forever.
    if (std::abs(goal - position) < kNavSnap) {
        position = goal;
        return false;
    }
    return true;
}

void Navigation::set_animations_suspended(bool suspended) {
    animations_suspended = suspended;
    if (suspended) position = target();
}

double content_offset(const Navigation& nav) {
    // Narrow layouts always reserve the full 64-pixel strip. Wide ones follow the slide, e.g.
    // position 0.5 gives 32.
    return nav.narrow ? kNavPanelWidth : kNavPanelWidth * nav.position;
}

host::Rect content_rect(const host::Rect& bounds, const Navigation& nav) {
    // The min keeps x0 from passing x1 when the bounds are narrower than the offset.
    return {std::min(bounds.x1, bounds.x0 + content_offset(nav)), bounds.y0, bounds.x1, bounds.y1};
}

host::Rect panel_rect(const host::Rect& bounds, const Navigation& nav) {
    // Position 0 puts the panel entirely left of the bounds; position 1 puts it flush with the
    // left edge.
    const double x0 = bounds.x0 - kNavPanelWidth * (1.0 - nav.position);
    return {x0, bounds.y0, x0 + kNavPanelWidth, bounds.y1};
}

NavButtonRects nav_button_rects(const host::Rect& bounds, const Navigation& nav) {
    constexpr double kButton = 40;
    const host::Rect panel = panel_rect(bounds, nav);
    // Narrow: the panel covers the toggle, so its buttons start below it.
    const double top = bounds.y0 + (nav.narrow ? kNavToggleInset + kNavToggleSize + 12 : kNavToggleInset);
    // Centres the 40-pixel button in the 64-pixel panel: 12 from the panel's left edge.
    const double x = panel.x0 + (kNavPanelWidth - kButton) / 2;
    const host::Rect list = host::Rect::from_size(x, top, kButton, kButton);
    return {list, host::Rect::from_size(x, list.y1 + 8, kButton, kButton)};
}

host::Rect panel_strip(const host::Rect& bounds) {
    return {bounds.x0, bounds.y0, bounds.x0 + kNavPanelWidth, bounds.y1};
}

host::Rect toggle_button_rect(const host::Rect& bounds) {
    return host::Rect::from_size(bounds.x0 + kNavToggleInset, bounds.y0 + kNavToggleInset, kNavToggleSize,
                                 kNavToggleSize);
}

}  // namespace remote
