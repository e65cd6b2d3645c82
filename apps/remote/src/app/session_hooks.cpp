// Where the session view plugs into the frame: the per-paint poll, the drawing with its hit
// regions, input to the live session, and the view's accessibility nodes and actions.
#include <algorithm>
#include <cmath>

#include "app/remote_app.h"
#include "app/session_view/displayed_image.h"
#include "app/session_view/session_access.h"
#include "app/terminal_keys.h"
#include "host/ui/widgets/tokens.h"
#include "rfb/vnc_input.h"

namespace remote {
namespace {

bool is_connected(const SessionStatus& status) { return status.kind == SessionStatus::Kind::Connected; }

HostKeyDecision host_key_decision(const SshSession& ssh) {
    const std::optional<HostKeyObservation> observation = ssh.host_key_observation();
    if (!observation) return HostKeyDecision::None;
    if (std::holds_alternative<HostKeyObservation::Unknown>(observation->reason)) return HostKeyDecision::Trust;
    if (std::holds_alternative<HostKeyObservation::Changed>(observation->reason)) return HostKeyDecision::Forget;
    return HostKeyDecision::None;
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

void RemoteApp::poll_session() {
    bool arrived = false;
    if (auto* ssh = std::get_if<SshSession>(&session_)) {
        arrived = ssh->drain_output();
    } else if (auto* vnc = std::get_if<VncSession>(&session_)) {
        if (std::optional<Framebuffer> frame = vnc->take_new_frame()) {
            session_view_.vnc_image = framebuffer_image(*frame, session_identity_);
            arrived = true;
        }
    } else if (std::holds_alternative<DeviceSession>(session_)) {
        const std::uint64_t before = session_view_.device_frames_taken;
        take_device_frame();
        arrived = session_view_.device_frames_taken != before;
    }
    const std::optional<SessionStatus> status = current_status();
    if (active_session_ && status && is_connected(*status)) {
        // Runs at every frame, so the list is only opened for writing when the mark changes.
        for (std::size_t i = 0; i < profiles_.size(); ++i) {
            if (profiles_[i].id == *active_session_ && profiles_[i].presence != Presence::Online) {
                profiles_.edit()[i].presence = Presence::Online;
                arrived = true;
            }
        }
    }
    if (arrived) needs_redraw_ = true;
}

SessionViewInput RemoteApp::session_view_input() const {
    SessionViewInput input;
    input.profile = active_session_ ? find_profile(*active_session_) : nullptr;
    input.status = current_status();
    input.fit = session_view_.fit_to_window;
    input.fullscreen = session_view_.fullscreen;
    input.pointer = pointer_;
    if (const auto* ssh = std::get_if<SshSession>(&session_)) {
        input.terminal = &ssh->screen;
        input.host_key = host_key_decision(*ssh);
    } else if (std::holds_alternative<VncSession>(session_)) {
        input.image = session_view_.vnc_image;
    } else if (std::holds_alternative<DeviceSession>(session_) && session_view_.device_frame) {
        input.image = session_view_.device_frame->image;
    }
    return input;
}

host::SharedPixels RemoteApp::displayed_image() const {
    if (!std::holds_alternative<view::Session>(view_)) return nullptr;
    const SessionViewInput shown = session_view_input();
    return shown.status && is_connected(*shown.status) ? shown.image : nullptr;
}

std::optional<UiMessage> RemoteApp::session_button_message(SessionButton button) const {
    const auto* shown = std::get_if<view::Session>(&view_);
    if (!shown) return std::nullopt;
    const ConnectionId& id = shown->connection_id;
    switch (button) {
        case SessionButton::Retry: return message::RequestConnect{id};
        case SessionButton::TrustKey: return message::RequestTrustKey{id};
        case SessionButton::ForgetKey: return message::RequestForgetKey{id};
        case SessionButton::EditProfile: return message::EditConnection{id};
        case SessionButton::BackToList:
        case SessionButton::Disconnect: return message::EndSession{};
        case SessionButton::Fullscreen: return message::ToggleFullscreen{};
        case SessionButton::Scale: return message::ToggleScale{};
    }
    return std::nullopt;
}

void RemoteApp::draw_session_view(host::Scene& scene, host::TextRenderer& text, const host::Rect& area) {
    session_frame_ = remote::draw_session_view(scene, text, area, session_view_input(), host::ColorTokens::dark());
    session_view_.drawn_image = session_frame_.drawn_image;
    for (const ButtonRegion& region : session_frame_.buttons)
        if (auto message = session_button_message(region.button)) hit_regions_.add(*message, region.rect);
}

bool RemoteApp::device_session_takes_key(const host::KeyEvent& key) {
    auto* device = std::get_if<DeviceSession>(&session_);
    if (!device || device->key(key, session_view_.fullscreen, outgoing_) != DeviceKeyRoute::Device) return false;
    needs_redraw_ = true;
    return true;
}

bool RemoteApp::session_takes_key(const host::KeyEvent& key) {
    if (auto* ssh = std::get_if<SshSession>(&session_)) {
        const TerminalKeyDecision decision = decide_terminal_key(
            key, TerminalKeyContext{confirmation_open(), session_view_.fullscreen, ssh->status().kind});
        const auto* send = std::get_if<terminal_key::Send>(&decision);
        if (!send) return false;
        // Input the worker cannot take is dropped: the keystroke is lost.
        (void)ssh->send_input(send->bytes);
        needs_redraw_ = true;
        return true;
    }
    if (auto* vnc = std::get_if<VncSession>(&session_)) {
        if (!key.pressed || !is_connected(vnc->status())) return false;
        const std::optional<std::uint32_t> keysym = keysym_for_key(key.key, key.text);
        if (!keysym) return false;
        (void)vnc->send_input(VncKey{true, *keysym});
        (void)vnc->send_input(VncKey{false, *keysym});
        return true;
    }
    return false;
}

bool RemoteApp::session_takes_pointer(const host::InputEvent& event) {
    if (!std::holds_alternative<view::Session>(view_)) return false;
    const std::optional<host::Rect>& drawn = session_view_.drawn_image;
    if (auto* device = std::get_if<DeviceSession>(&session_)) {
        if (const auto* move = std::get_if<host::PointerMoveEvent>(&event))
            return device->pointer_moved(move->position, drawn, outgoing_);
        if (const auto* button = std::get_if<host::PointerButtonEvent>(&event))
            return device->pointer_button(button->button, button->pressed, button->position, drawn, outgoing_);
        return false;
    }
    auto* vnc = std::get_if<VncSession>(&session_);
    if (!vnc || !is_connected(vnc->status())) return false;
    const std::optional<FramebufferPoint> at = framebuffer_point(pointer_, drawn, session_view_.vnc_image);
    if (std::holds_alternative<host::PointerMoveEvent>(event)) {
        if (!at) return false;
        (void)vnc->send_input(VncPointer{session_view_.vnc_buttons, at->x, at->y});
        return true;
    }
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button) return false;
    const std::uint8_t bit = rfb_button_bit(vnc_button(button->button));
    if (at) {
        session_view_.vnc_buttons = apply_button(session_view_.vnc_buttons, vnc_button(button->button), button->pressed);
        (void)vnc->send_input(VncPointer{session_view_.vnc_buttons, at->x, at->y});
        return true;
    }
    // A release off the image still lets go of a button the server saw pressed, at the nearest
    // pixel, so no button stays down on the remote desktop.
    if (!button->pressed && (session_view_.vnc_buttons & bit) != 0 && drawn && session_view_.vnc_image) {
        const host::Point inside{std::clamp(pointer_.x, drawn->x0, std::nextafter(drawn->x1, drawn->x0)),
                                 std::clamp(pointer_.y, drawn->y0, std::nextafter(drawn->y1, drawn->y0))};
        if (const auto edge = framebuffer_point(inside, drawn, session_view_.vnc_image)) {
            session_view_.vnc_buttons = apply_button(session_view_.vnc_buttons, vnc_button(button->button), false);
            (void)vnc->send_input(VncPointer{session_view_.vnc_buttons, edge->x, edge->y});
        }
    }
    return false;
}

void RemoteApp::add_session_access_nodes(host::AccessNode& root) const {
    if (!std::holds_alternative<view::Session>(view_)) return;
    host::AccessNode group = session_access_tree(session_view_input(), session_frame_);
    group.actions.clear();
    root.add(std::move(group));
}

std::optional<UiMessage> RemoteApp::session_control_message(std::string_view id) const {
    if (!std::holds_alternative<view::Session>(view_)) return std::nullopt;
    const std::optional<SessionButton> button = session_button_for_node(id, session_view_input());
    if (!button) return std::nullopt;
    return session_button_message(*button);
}

}  // namespace remote
