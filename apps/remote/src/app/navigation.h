#pragma once
// The navigation panel (the flap): the user's choice, the breakpoint rule, the one-shot request
// of a review scene and the eased position, plus the frame's fixed geometry.
#include <optional>

#include "host/ui/geometry.h"

namespace remote {

// The user's choice for the navigation panel; Automatic follows the layout.
enum class NavOpen { Closed, Open, Automatic };
// A one-shot request from a review scene, applied at the next layout.
enum class NavRequest { None, Closed, Open };

inline constexpr double kNarrowWidth = 720;
inline constexpr double kNavPanelWidth = 64;
inline constexpr double kNavToggleInset = 12;
inline constexpr double kNavToggleSize = 40;
inline constexpr double kNavDimming = 0.26;
inline constexpr double kNavEaseRate = 14;
inline constexpr double kNavMaxStep = 0.1;  // seconds: a long pause does not jump the panel
inline constexpr double kNavSnap = 0.001;

struct Navigation {
    NavOpen open = NavOpen::Automatic;
    bool default_open = true;
    bool narrow = false;
    std::optional<bool> last_narrow;
    double position = 0.0;
    NavRequest request = NavRequest::None;
    bool animations_suspended = false;

    // 1 when the panel should be open, 0 when closed.
    double target() const;
    bool is_open() const { return target() > 0.5; }
    bool visible() const { return position > kNavSnap; }
    bool moving() const;

    // A layout of `width` logical pixels: narrowness, the pending request, the breakpoint rule.
    // True when the user's choice was forgotten.
    bool layout(double width);
    // Eases toward the target over `dt` seconds; true while still moving.
    bool advance(double dt);
    void set_animations_suspended(bool suspended);
    // Opens a closed panel, closes an open one.
    void toggle() { open = is_open() ? NavOpen::Closed : NavOpen::Open; }
};

// Where the content area starts, left of the application's rectangle.
double content_offset(const Navigation& nav);
host::Rect content_rect(const host::Rect& bounds, const Navigation& nav);
// The panel at its current position, sliding in from the left edge.
host::Rect panel_rect(const host::Rect& bounds, const Navigation& nav);
// The strip a narrow open panel keeps: presses elsewhere close it.
host::Rect panel_strip(const host::Rect& bounds);
host::Rect toggle_button_rect(const host::Rect& bounds);
// The panel's Connections and Add connection buttons at its current position.
struct NavButtonRects {
    host::Rect list;
    host::Rect add;
};
NavButtonRects nav_button_rects(const host::Rect& bounds, const Navigation& nav);

}  // namespace remote
