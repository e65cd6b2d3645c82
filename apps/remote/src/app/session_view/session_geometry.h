#pragma once
// Where the session view puts things, as pure functions of the content rectangle.
#include <optional>
#include <vector>

#include "app/session_view/session_page.h"
#include "host/ui/geometry.h"

namespace remote {

inline constexpr double kHeaderHeight = 48;
inline constexpr double kCardMaxWidth = 460;
inline constexpr double kCardBaseHeight = 336;
inline constexpr double kCardLineSpacing = 22;
inline constexpr double kCardButtonWidth = 104;
inline constexpr double kCardButtonHeight = 38;
inline constexpr double kHeaderButtonWidth = 110;
inline constexpr double kHeaderButtonHeight = 32;

struct ButtonRegion {
    SessionButton button;
    host::Rect rect;
    bool operator==(const ButtonRegion&) const = default;
};

// The status card, centred: min(content width − 40, 460) wide, 336 + 22 × lines high, the
// lines counted as drawn, after wrapping.
host::Rect status_card_rect(const host::Rect& content, std::size_t line_count);
// The width the card's lines wrap to, inside its padding.
double status_card_text_width(const host::Rect& content);
// The card's buttons side by side along its bottom, in the given order.
std::vector<ButtonRegion> status_card_buttons(const host::Rect& card, const std::vector<SessionButton>& buttons);

struct LiveLayout {
    std::optional<host::Rect> header;   // none in fullscreen
    host::Rect surface;                 // the rest of the content, or all of it in fullscreen
    std::vector<ButtonRegion> buttons;  // right to left: Disconnect, Fullscreen, Scale
};

// Header buttons: Disconnect always, Fullscreen and Scale for image sessions; none in
// fullscreen.
LiveLayout live_layout(const host::Rect& content, ConnectionKind kind, bool fullscreen);

// Where an image of `width` × `height` pixels is drawn in `surface`, centred: scaled to fit
// (up or down, aspect kept) or at 1:1 cut to the surface's size (then stretched into it).
host::Rect image_rect(const host::Rect& surface, int width, int height, bool fit);

// Origins (top-left of the line box) of the texts drawn on the surface.
host::Point waiting_text_origin(const host::Rect& surface);
host::Point fullscreen_hint_origin(const host::Rect& surface);

}  // namespace remote
