#include "app/session/desktop_session.h"

#include <algorithm>
#include <cmath>

#include "app/session/terminal_keys.h"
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
                                                  const host::SharedPixels& image,
                                                  const std::optional<host::Rect>& clip = std::nullopt) {
    if (!drawn || !image || (clip && !clip->contains(p))) return std::nullopt;
    return map_pointer_to_framebuffer(p.x, p.y, DrawnRect{drawn->x0, drawn->y0, drawn->x1, drawn->y1},
                                      static_cast<std::uint16_t>(image->width),
                                      static_cast<std::uint16_t>(image->height));
}

VncEncodingReport encoding_report(const VncDecodeStats& stats) {
    const RectangleCounts& r = stats.rectangles;
    VncEncodingReport report;
    switch (stats.plan) {
        case EncodingPlan::Lossless: report.plan = "zrle"; break;
        case EncodingPlan::TightLossless: report.plan = "tight"; break;
        case EncodingPlan::TightJpeg: report.plan = "tight-jpeg"; break;
    }
    report.bytes_per_second = stats.bytes_per_second;
    report.zrle = r.zrle;
    report.tight = r.tight;
    report.tight_jpeg = r.tight_jpeg;
    report.other = r.raw + r.copy_rect + r.rre + r.hextile;
    return report;
}

}  // namespace

bool DesktopSession::poll(SessionViewState& view, std::uint64_t identity) {
    if (unsent_clipboard_ && is_connected(vnc_.status())) local_clipboard(*std::exchange(unsent_clipboard_, {}));
    // Reported only: nothing on screen changes with it.
    view.vnc_encoding = encoding_report(vnc_.decode_stats());
    bool changed = false;
    if (const std::optional<RemoteCursor> cursor = vnc_.cursor_since(cursor_seen_)) {
        cursor_seen_ = cursor->count;
        view.vnc_cursor = cursor->image && !cursor->image->empty() ? cursor_image(*cursor->image, identity) : nullptr;
        view.vnc_cursor_hotspot = cursor->image ? host::Point{static_cast<double>(cursor->image->hotspot_x),
                                                              static_cast<double>(cursor->image->hotspot_y)}
                                                : host::Point{};
        // Drawn at the pointer, over the image and beside it.
        image_changes_.add_everywhere();
        changed = true;
    }
    std::optional<PublishedFrame> frame = vnc_.take_new_frame();
    if (!frame) return changed;
    view.vnc_image = framebuffer_image(frame->picture, identity);
    image_changes_.add(frame->changed);
    return true;
}

// The live desktop has the keyboard: every key goes down and up on the server as it does here,
// modifiers included, so combinations arrive as typed. Only the application's shortcuts with
// Shift (and Escape in fullscreen, which the caller keeps) stay here.
bool DesktopSession::key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
                         std::vector<host::RouteRequest>&) {
    if (stage != KeyStage::BeforeShortcuts || context.confirmation_open || !is_connected(vnc_.status())) return false;
    if (key.pressed && app_shortcut(key, true)) {
        // The application acts on it, maybe leaving the view: nothing may stay held remotely.
        release_keys();
        return false;
    }
    // Watching only: the keys are the desktop's still, so none reaches the application's table.
    if (view_only_) return true;
    const std::string code = key.code == "Unidentified" ? key.key : key.code;
    const std::optional<std::uint32_t> keysym =
        keysym_for_key(VncKeyInput{key.key, key.code, key.text, key.kind == host::KeyKind::Named});
    if (!key.pressed) {
        // A release goes out as the keysym its press sent: Shift may have changed in between.
        // A key without a known physical code is found by its keysym instead.
        auto held = held_.find(code);
        if (held == held_.end() && keysym)
            held = std::find_if(held_.begin(), held_.end(), [&](const auto& entry) { return entry.second == *keysym; });
        if (held == held_.end()) return false;
        (void)vnc_.send_input(VncKey{false, held->second});
        held_.erase(held);
        return true;
    }
    if (!keysym) return false;
    if (const auto held = held_.find(code); held != held_.end() && held->second != *keysym)
        (void)vnc_.send_input(VncKey{false, held->second});
    held_[code] = *keysym;
    (void)vnc_.send_input(VncKey{true, *keysym});
    return true;
}

std::optional<std::string> DesktopSession::take_remote_clipboard() {
    const std::optional<RemoteClipboard> news = vnc_.clipboard_since(clipboard_seen_);
    if (!news || !news->text) return std::nullopt;
    clipboard_seen_ = news->count;
    remote_text_ = *news->text;
    return remote_text_;
}

void DesktopSession::local_clipboard(std::string_view text) {
    if (view_only_ || text == remote_text_) return;
    // Before the connection is up the newest text waits for it.
    if (!is_connected(vnc_.status())) {
        unsent_clipboard_ = std::string(text);
        return;
    }
    unsent_clipboard_.reset();
    (void)vnc_.send_input(VncClipboard{std::string(text)});
}

void DesktopSession::set_view_only(bool on) {
    if (on) release_keys();
    view_only_ = on;
}

void DesktopSession::send_chord(const std::vector<VncKeyInput>& keys) {
    if (view_only_ || !is_connected(vnc_.status())) return;
    std::vector<std::uint32_t> keysyms;
    for (const VncKeyInput& key : keys)
        if (const std::optional<std::uint32_t> keysym = keysym_for_key(key)) keysyms.push_back(*keysym);
    for (const std::uint32_t keysym : keysyms) (void)vnc_.send_input(VncKey{true, keysym});
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) (void)vnc_.send_input(VncKey{false, *it});
}

// A size is asked for once; again only when the desktop has since changed size some other way.
void DesktopSession::ask_for_size(std::uint16_t width, std::uint16_t height) {
    if (!is_connected(vnc_.status()) || !vnc_.can_resize() || width == 0 || height == 0) return;
    const std::optional<FramebufferSize> now = vnc_.framebuffer_size();
    if (!now || (now->width == width && now->height == height)) return;
    const VncDesktopSize size{width, height};
    if (asked_size_ == size && size_when_asked_ == now) return;
    asked_size_ = size;
    size_when_asked_ = now;
    (void)vnc_.send_input(size);
}

void DesktopSession::release_keys() {
    for (const auto& [code, keysym] : held_) (void)vnc_.send_input(VncKey{false, keysym});
    held_.clear();
}

void DesktopSession::close(std::vector<host::RouteRequest>&) {
    release_keys();
}

// A wheel step is a press and release of buttons 4 and 5 (up, down) or 6 and 7 (left, right).
void DesktopSession::wheel(const host::WheelEvent& wheel, FramebufferPoint at, std::uint8_t buttons) {
    const double dy = wheel.has_pixel_delta ? wheel.pixel_dy / kWheelStepPixels : wheel.line_dy;
    const double dx = wheel.has_pixel_delta ? wheel.pixel_dx / kWheelStepPixels : wheel.line_dx;
    wheel_rest_y_ += dy;
    wheel_rest_x_ += dx;
    auto steps = [&](double& rest, std::uint8_t positive, std::uint8_t negative) {
        const long whole = static_cast<long>(std::trunc(rest));
        rest -= static_cast<double>(whole);
        const std::uint8_t bit = whole > 0 ? positive : negative;
        for (long i = 0; i < std::min(std::labs(whole), kMaxWheelSteps); ++i) {
            (void)vnc_.send_input(VncPointer{static_cast<std::uint8_t>(buttons | bit), at.x, at.y});
            (void)vnc_.send_input(VncPointer{buttons, at.x, at.y});
        }
    };
    steps(wheel_rest_y_, kWheelUp, kWheelDown);
    steps(wheel_rest_x_, kWheelLeft, kWheelRight);
}

bool DesktopSession::pointer(const host::InputEvent& event, host::Point pointer, SessionViewState& view,
                             std::vector<host::RouteRequest>&) {
    if (view_only_ || !is_connected(vnc_.status())) return false;
    const std::optional<host::Rect>& drawn = view.drawn_image;
    const std::optional<FramebufferPoint> at = framebuffer_point(pointer, drawn, view.vnc_image, view.image_clip);
    if (const auto* turned = std::get_if<host::WheelEvent>(&event)) {
        const std::optional<FramebufferPoint> under =
            framebuffer_point(turned->position, drawn, view.vnc_image, view.image_clip);
        if (!under) return false;
        wheel(*turned, *under, view.vnc_buttons);
        return true;
    }
    if (std::holds_alternative<host::PointerMoveEvent>(event)) {
        if (!at) return false;
        (void)vnc_.send_input(VncPointer{view.vnc_buttons, at->x, at->y});
        return true;
    }
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button) return false;
    const std::uint8_t bit = rfb_button_bit(vnc_button(button->button));
    // A release the server never saw pressed (the press went to the session menu) is not its.
    if (!button->pressed && bit != 0 && (view.vnc_buttons & bit) == 0) return false;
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
