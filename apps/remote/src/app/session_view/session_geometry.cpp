#include "app/session_view/session_geometry.h"

#include <algorithm>

namespace remote {

namespace {

constexpr double kCardButtonGap = 8;
constexpr double kCardPadding = 24;
constexpr double kHeaderEdge = 12;     // Disconnect to the right edge, Fullscreen to Disconnect
constexpr double kHeaderScaleGap = 8;  // Scale to Fullscreen

double status_card_width(const host::Rect& content) {
    return std::clamp(content.width() - 40, 0.0, kCardMaxWidth);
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
    const double y = card.y1 - kCardPadding - kCardButtonHeight;
    for (SessionButton button : buttons) {
        regions.push_back({button, host::Rect::from_size(x, y, kCardButtonWidth, kCardButtonHeight)});
        x += kCardButtonWidth + kCardButtonGap;
    }
    return regions;
}

LiveLayout live_layout(const host::Rect& content, ConnectionKind kind, bool fullscreen) {
    if (fullscreen) return {std::nullopt, content, {}};
    const double bottom = std::min(content.y0 + kHeaderHeight, content.y1);
    LiveLayout layout{host::Rect{content.x0, content.y0, content.x1, bottom},
                      host::Rect{content.x0, bottom, content.x1, content.y1},
                      {}};
    const double y = content.y0 + (kHeaderHeight - kHeaderButtonHeight) / 2;
    double right = content.x1 - kHeaderEdge;
    auto place = [&](SessionButton button, double gap_after) {
        layout.buttons.push_back({button, host::Rect{right - kHeaderButtonWidth, y, right, y + kHeaderButtonHeight}});
        right -= kHeaderButtonWidth + gap_after;
    };
    place(SessionButton::Disconnect, kHeaderEdge);
    if (shows_image(kind)) {
        place(SessionButton::Fullscreen, kHeaderScaleGap);
        place(SessionButton::Scale, 0);
    }
    return layout;
}

host::Rect image_rect(const host::Rect& surface, int width, int height, bool fit) {
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double sw = std::max(surface.width(), 0.0);
    const double sh = std::max(surface.height(), 0.0);
    double dw = 0;
    double dh = 0;
    if (fit) {
        const double s = std::min(sw / w, sh / h);
        dw = s * w;
        dh = s * h;
    } else {
        dw = std::min(w, sw);
        dh = std::min(h, sh);
    }
    const host::Point c{surface.x0 + sw / 2, surface.y0 + sh / 2};
    return {c.x - dw / 2, c.y - dh / 2, c.x + dw / 2, c.y + dh / 2};
}

host::Point waiting_text_origin(const host::Rect& surface) {
    return {surface.x0 + 24, surface.y0 + 24};
}

host::Point fullscreen_hint_origin(const host::Rect& surface) {
    return {surface.x1 - 170, surface.y0 + 12};
}

}  // namespace remote
