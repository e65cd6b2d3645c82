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
    std::vector<ButtonRegion> buttons;  // right to left: Disconnect, Fullscreen, Scale, Menu
};

// Header buttons: Disconnect always, Fullscreen and Scale for image sessions, Menu for a
// remote desktop; none in fullscreen. Narrow headers get narrower buttons, never one reaching
// out of the header.
LiveLayout live_layout(const host::Rect& content, ConnectionKind kind, bool fullscreen);

// Where an image of `width` × `height` pixels is drawn in `surface`: scaled to fit (up or down,
// aspect kept, centred), or at 1:1 unscaled: centred along a side where it is smaller, and
// along a side where it is larger starting `pan` pixels into the image (kept within it), so
// the surface clips it.
host::Rect image_rect(const host::Rect& surface, int width, int height, bool fit, host::Point pan = {});

// The largest pan along each side for an unscaled image in `surface`; 0 where it fits.
host::Point max_pan(const host::Rect& surface, int width, int height);

inline constexpr double kPanBarThickness = 10;
inline constexpr double kPanThumbMinimum = 24;

// The scroll bars of an unscaled image larger than the surface: along the bottom for the
// width, along the right for the height; each has its track and its thumb.
struct PanBar {
    bool horizontal = true;
    host::Rect track;
    host::Rect thumb;
    bool operator==(const PanBar&) const = default;
};
std::vector<PanBar> pan_bars(const host::Rect& surface, int width, int height, host::Point pan);
// The pan that puts the thumb's near edge at `along` (pixels along its track from the
// track's start).
double pan_for_thumb(const PanBar& bar, double along, const host::Rect& surface, int width, int height);

// Origins (top-left of the line box) of the texts drawn on the surface.
host::Point waiting_text_origin(const host::Rect& surface);
host::Point fullscreen_hint_origin(const host::Rect& surface);

}  // namespace remote
