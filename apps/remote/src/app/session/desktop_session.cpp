#include "app/session/desktop_session.h"

#include <algorithm>
#include <cmath>

#include "app/session_view/displayed_image.h"
#include "rfb/vnc_input.h"

namespace remote {
namespace {

bool is_connected(const SessionStatus& status) {
    return status.kind == SessionStatus::Kind::Connected;
}

MouseButton vnc_button(host::MouseButton button) {
    switch (button) {
        case host::MouseButton::Primary: return MouseButton::Primary;
        case host::MouseButton::Middle: return MouseButton::Middle;
        case host::MouseButton::Secondary: return MouseButton::Secondary;
    }
    return MouseButton::Other;
}

std::optional<FramebufferPoint> framebuffer_point(host::Point p, const std::optional<host::Rect>& drawn,
                                                  const host::SharedPixels& image) {
    if (!drawn || !image) return std::nullopt;
    return map_pointer_to_framebuffer(p.x, p.y, DrawnRect{drawn->x0, drawn->y0, drawn->x1, drawn->y1},
                                      static_cast<std::uint16_t>(image->width),
                                      static_cast<std::uint16_t>(image->height));
}

}  // namespace

bool DesktopSession::poll(SessionViewState& view, std::uint64_t identity) {
    std::optional<Framebuffer> frame = vnc_.take_new_frame();
    if (!frame) return false;
    view.vnc_image = framebuffer_image(*frame, identity);
    return true;
}

bool DesktopSession::key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext&,
                         std::vector<host::RouteRequest>&) {
    if (stage != KeyStage::AfterShortcuts || !key.pressed || !is_connected(vnc_.status())) return false;
    const std::optional<std::uint32_t> keysym =
        keysym_for_key(VncKeyInput{key.key, key.code, key.text, key.kind == host::KeyKind::Named});
    if (!keysym) return false;
    (void)vnc_.send_input(VncKey{true, *keysym});
    (void)vnc_.send_input(VncKey{false, *keysym});
    return true;
}

bool DesktopSession::pointer(const host::InputEvent& event, host::Point pointer, SessionViewState& view,
                             std::vector<host::RouteRequest>&) {
    if (!is_connected(vnc_.status())) return false;
    const std::optional<host::Rect>& drawn = view.drawn_image;
    const std::optional<FramebufferPoint> at = framebuffer_point(pointer, drawn, view.vnc_image);
    if (std::holds_alternative<host::PointerMoveEvent>(event)) {
        if (!at) return false;
        (void)vnc_.send_input(VncPointer{view.vnc_buttons, at->x, at->y});
        return true;
    }
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button) return false;
    const std::uint8_t bit = rfb_button_bit(vnc_button(button->button));
    if (at) {
        view.vnc_buttons = apply_button(view.vnc_buttons, vnc_button(button->button), button->pressed);
        (void)vnc_.send_input(VncPointer{view.vnc_buttons, at->x, at->y});
        return true;
    }
    // A release off the image still lets go of a button the server saw pressed, at the nearest
    // pixel, so no button stays down on the remote desktop.
    if (!button->pressed && (view.vnc_buttons & bit) != 0 && drawn && view.vnc_image) {
        const host::Point inside{std::clamp(pointer.x, drawn->x0, std::nextafter(drawn->x1, drawn->x0)),
                                 std::clamp(pointer.y, drawn->y0, std::nextafter(drawn->y1, drawn->y0))};
        if (const auto edge = framebuffer_point(inside, drawn, view.vnc_image)) {
            view.vnc_buttons = apply_button(view.vnc_buttons, vnc_button(button->button), false);
            (void)vnc_.send_input(VncPointer{view.vnc_buttons, edge->x, edge->y});
        }
    }
    return false;
}

}  // namespace remote
