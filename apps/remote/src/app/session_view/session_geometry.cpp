/*
 * Lays out the session view. It places the centered status card with its row of buttons and the
 * header strip with right-aligned buttons above the surface. It also places the remote image,
 * either scaled to fit or at one-to-one with a pan offset. image_rect, pan_bars and pan_for_thumb
 * all take the pan range from max_pan. Negative sizes count as zero and empty images as one pixel.
 */
#include "app/session_view/session_geometry.h"

#include <algorithm>

namespace remote {

namespace {

constexpr double kCardButtonGap = 8;
constexpr double kCardPadding = 24;
constexpr double kHeaderEdge = 12;     // Disconnect to the right edge, Fullscreen to Disconnect
constexpr double kHeaderScaleGap = 8;  // Scale to Fullscreen, Menu to Scale
constexpr double kHeaderNameRoom = 160;
constexpr double kHeaderButtonMinWidth = 84;

double status_card_width(const host::Rect& content) {
    // The card keeps 20 on each side and never exceeds kCardMaxWidth; content under 40 wide gives
    // a zero-width card.
    return std::clamp(content.width() - 40, 0.0, kCardMaxWidth);
}

// Narrow, the buttons give up width before they reach over the name, then before they reach
// out of the header.
double header_button_width(double header_width, ConnectionKind kind) {
    // Disconnect always counts; fullscreen and scale count when the kind shows an image, and menu
    // counts for VNC.
    const double count = 1 + (shows_image(kind) ? 2 : 0) + (kind == ConnectionKind::Vnc ? 1 : 0);
    // With four buttons: 24 for both edges, plus 12 between Disconnect and Fullscreen, plus 2 × 8
    // between the rest, gives 52.
    const double gaps = 2 * kHeaderEdge + (count > 1 ? kHeaderEdge + (count - 2) * kHeaderScaleGap : 0);
    const double beside_name = (header_width - gaps - kHeaderNameRoom) / count;
    // Four buttons in a 600 header: (600 − 52 − 160) / 4 = 97, which passes the minimum, so each
    // button gets min(kHeaderButtonWidth, 97).
    if (beside_name >= kHeaderButtonMinWidth) return std::min(kHeaderButtonWidth, beside_name);
    // Below that, the name's room is given up, and the buttons split the width at no more than the
    // minimum and never below 0.
    return std::max(0.0, std::min(kHeaderButtonMinWidth, (header_width - gaps) / count));
}

}  // namespace

host::Rect status_card_rect(const host::Rect& content, std::size_t line_count) {
    const double width = status_card_width(content);
    const double height = kCardBaseHeight + kCardLineSpacing * static_cast<double>(line_count);
    const host::Point c = content.center();
    return {c.x - width / 2, c.y - height / 2, c.x + width / 2, c.y + height / 2};
}

double status_card_text_width(const host::Rect& content) {
    return std::max(0.0, status_card_width(content) - 2 * kCardPadding);
}

std::vector<ButtonRegion> status_card_buttons(const host::Rect& card, const std::vector<SessionButton>& buttons) {
    std::vector<ButtonRegion> regions;
    double x = card.x0 + kCardPadding;
    // Buttons sit left to right on one row, a padding above the card's bottom, and never wrap.
    const double y = card.y1 - kCardPadding - kCardButtonHeight;
    for (SessionButton button : buttons) {
        regions.push_back({button, host::Rect::from_size(x, y, kCardButtonWidth, kCardButtonHeight)});
        x += kCardButtonWidth + kCardButtonGap;
    }
    return regions;
}

LiveLayout live_layout(const host::Rect& content, ConnectionKind kind, bool fullscreen) {
    // In fullscreen there is no header and no buttons; the surface is the whole content.
    if (fullscreen) return {std::nullopt, content, {}};
    // The header is capped at the content's bottom, so very short content leaves an empty surface.
    const double bottom = std::min(content.y0 + kHeaderHeight, content.y1);
    LiveLayout layout{host::Rect{content.x0, content.y0, content.x1, bottom},
                      host::Rect{content.x0, bottom, content.x1, content.y1},
                      {}};
    const double y = content.y0 + (kHeaderHeight - kHeaderButtonHeight) / 2;
    const double width = header_button_width(content.width(), kind);
    double right = content.x1 - kHeaderEdge;
    auto place = [&](SessionButton button, double gap_after) {
        layout.buttons.push_back({button, host::Rect{right - width, y, right, y + kHeaderButtonHeight}});
        // Buttons are placed right to left, so Disconnect is rightmost and Menu leftmost.
        right -= width + gap_after;
    };
    place(SessionButton::Disconnect, kHeaderEdge);
    if (shows_image(kind)) {
        place(SessionButton::Fullscreen, kHeaderScaleGap);
        place(SessionButton::Scale, kHeaderScaleGap);
    }
    if (kind == ConnectionKind::Vnc) place(SessionButton::Menu, 0);
    return layout;
}

host::Point max_pan(const host::Rect& surface, int width, int height) {
    // A 1920-wide image on a 1000-wide surface allows a pan of up to 920; an image that fits
    // allows none.
    return {std::max(0.0, std::max(width, 1) - std::max(surface.width(), 0.0)),
            std::max(0.0, std::max(height, 1) - std::max(surface.height(), 0.0))};
}

host::Rect image_rect(const host::Rect& surface, int width, int height, bool fit, host::Point pan) {
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double sw = std::max(surface.width(), 0.0);
    const double sh = std::max(surface.height(), 0.0);
    const host::Point c{surface.x0 + sw / 2, surface.y0 + sh / 2};
    if (fit) {
        // The smaller ratio keeps the whole image in view and centered; it can enlarge as well as
        // shrink.
        const double s = std::min(sw / w, sh / h);
        return {c.x - s * w / 2, c.y - s * h / 2, c.x + s * w / 2, c.y + s * h / 2};
    }
    const host::Point most = max_pan(surface, width, height);
    // An axis that fits is centered and ignores pan; otherwise the pan, clamped to the overhang,
    // shifts the image left or up from the surface edge.
    const double x0 = w <= sw ? c.x - w / 2 : surface.x0 - std::clamp(pan.x, 0.0, most.x);
    const double y0 = h <= sh ? c.y - h / 2 : surface.y0 - std::clamp(pan.y, 0.0, most.y);
    return {x0, y0, x0 + w, y0 + h};
}

std::vector<PanBar> pan_bars(const host::Rect& surface, int width, int height, host::Point pan) {
    std::vector<PanBar> bars;
    const host::Point most = max_pan(surface, width, height);
    auto bar = [&](bool horizontal) {
        const double track_length = (horizontal ? surface.width() : surface.height()) - kPanBarThickness;
        const double image = horizontal ? std::max(width, 1) : std::max(height, 1);
        const double shown = horizontal ? surface.width() : surface.height();
        const double thumb = std::clamp(track_length * shown / image, kPanThumbMinimum, track_length);
        const double limit = horizontal ? most.x : most.y;
        const double at =
            limit > 0 ? (track_length - thumb) * std::clamp(horizontal ? pan.x : pan.y, 0.0, limit) / limit : 0;
        PanBar b;
        b.horizontal = horizontal;
        if (horizontal) {
            b.track = {surface.x0, surface.y1 - kPanBarThickness, surface.x0 + track_length, surface.y1};
            b.thumb = {surface.x0 + at, b.track.y0, surface.x0 + at + thumb, b.track.y1};
        } else {
            b.track = {surface.x1 - kPanBarThickness, surface.y0, surface.x1, surface.y0 + track_length};
            b.thumb = {b.track.x0, surface.y0 + at, b.track.x1, surface.y0 + at + thumb};
        }
        bars.push_back(b);
    };
    if (most.x > 0) bar(true);
    if (most.y > 0) bar(false);
    return bars;
}

double pan_for_thumb(const PanBar& bar, double along, const host::Rect& surface, int width, int height) {
    const host::Point most = max_pan(surface, width, height);
    const double limit = bar.horizontal ? most.x : most.y;
    const double room =
        bar.horizontal ? bar.track.width() - bar.thumb.width() : bar.track.height() - bar.thumb.height();
    // A thumb that fills its track cannot move, so the pan is 0.
    if (room <= 0) return 0;
    // Inverts the thumb position: along 50 over room 100 gives half the overhang.
    return std::clamp(along / room, 0.0, 1.0) * limit;
}

host::Point waiting_text_origin(const host::Rect& surface) {
    return {surface.x0 + 24, surface.y0 + 24};
}

host::Point fullscreen_hint_origin(const host::Rect& surface) {
    return {surface.x1 - 170, surface.y0 + 12};
}

}  // namespace remote
