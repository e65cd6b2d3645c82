// Where the session view plugs into the frame: the per-paint poll, the drawing with its hit
// regions, input to the live session, and the view's accessibility nodes and actions.
#include <algorithm>

#include "app/remote_app.h"
#include "app/session/terminal_session.h"
#include "app/session_view/image_damage.h"
#include "app/session_view/session_access.h"

namespace remote {

void RemoteApp::poll_session() {
    // A session behind another screen is still taken in, so its worker never waits on a full
    // queue, but only a shown one repaints for it.
    const bool shown = std::holds_alternative<view::Session>(view_);
    bool arrived = false;
    if (sessions_.poll() && shown) {
        const SessionViewState& view = sessions_.view();
        const ChangedArea changed = sessions_.take_image_changes();
        // Where the image lies comes from the last frame: anything that moves it redraws all.
        if (view.drawn_image && view.vnc_image && !changed.whole()) {
            add_image_damage(image_damage_, changed, *view.drawn_image, view.image_clip, view.vnc_image->width,
                             view.vnc_image->height);
        } else {
            arrived = true;
        }
    } else {
        (void)sessions_.take_image_changes();
    }
    if (LiveSession* live = sessions_.live()) {
        if (std::optional<std::string> text = live->take_remote_clipboard()) fields_.clipboard().set_text(*text);
    }
    if (follow_connected_presence()) arrived = true;
    if (secret_.follow(sessions_.live() ? sessions_.live()->secret_prompt() : nullptr)) arrived = true;
    if (arrived) needs_redraw_ = true;
}

bool RemoteApp::follow_connected_presence() {
    const std::optional<ConnectionId> connected = sessions_.connected();
    bool changed = false;
    if (online_mark_ && online_mark_->id != connected) {
        // A document change since may have put the stored value back already.
        for (std::size_t i = 0; i < profiles_.size(); ++i) {
            if (profiles_[i].id == online_mark_->id && profiles_[i].presence == Presence::Online) {
                profiles_.edit()[i].presence = online_mark_->stored;
                changed = true;
            }
        }
        online_mark_.reset();
    }
    if (!connected) return changed;
    // Runs at every wake-up and frame, so the list is only opened for writing when the mark changes.
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        if (profiles_[i].id == *connected && profiles_[i].presence != Presence::Online) {
            online_mark_ = OnlineMark{*connected, profiles_[i].presence};
            profiles_.edit()[i].presence = Presence::Online;
            changed = true;
        }
    }
    return changed;
}

void RemoteApp::session_woke() {
    sessions_.drain_wake();
    poll_session();
}

SessionViewInput RemoteApp::session_view_input() const {
    const std::optional<ConnectionId>& active = sessions_.active();
    return sessions_.view_input(active ? find_profile(*active) : nullptr, pointer_);
}

host::SharedPixels RemoteApp::displayed_image() const {
    if (!std::holds_alternative<view::Session>(view_)) return nullptr;
    const SessionViewInput shown = session_view_input();
    return shown.status && shown.status->kind == SessionStatus::Kind::Connected ? shown.image : nullptr;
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
        case SessionButton::Menu: return message::ToggleSessionMenu{};
    }
    return std::nullopt;
}

void RemoteApp::draw_session_view(host::Scene& scene, host::TextRenderer& text, const host::Rect& area) {
    const std::optional<ConnectionId>& active = sessions_.active();
    const SessionViewFrame& frame =
        sessions_.draw(scene, text, area, active ? find_profile(*active) : nullptr, pointer_);
    // Recorded in reading order, the order Tab follows.
    std::vector<ButtonRegion> buttons = frame.buttons;
    std::stable_sort(buttons.begin(), buttons.end(), [](const ButtonRegion& a, const ButtonRegion& b) {
        return a.rect.y0 != b.rect.y0 ? a.rect.y0 < b.rect.y0 : a.rect.x0 < b.rect.x0;
    });
    for (const ButtonRegion& region : buttons)
        if (auto message = session_button_message(region.button)) hit_regions_.add(*message, region.rect);
}

bool RemoteApp::session_takes_key(const host::KeyEvent& key, KeyStage stage) {
    if (!sessions_.key(key, stage, confirmation_open())) return false;
    needs_redraw_ = true;
    return true;
}

bool RemoteApp::session_takes_pointer(const host::InputEvent& event) {
    if (!std::holds_alternative<view::Session>(view_)) return false;
    if (!sessions_.menu_pointer(event, pointer_) && !sessions_.pointer(event, pointer_)) return false;
    // What it took may have changed the view: the menu, the pan, the size the desktop follows.
    needs_redraw_ = true;
    return true;
}

bool RemoteApp::remote_pointer_moved_only(host::Point before, host::Point after) {
    if (!std::holds_alternative<view::Session>(view_) || sessions_.menu_open() || sessions_.view().pan_drag)
        return false;
    const SessionViewFrame& frame = sessions_.frame();
    if (!frame.surface || !frame.drawn_image) return false;
    for (const host::Point p : {before, after})
        if (!frame.surface->contains(p) || !frame.drawn_image->contains(p)) return false;
    // Another control under the pointer changes its hover look.
    if (hit_regions_.at(before) != hit_regions_.at(after)) return false;
    SessionViewInput input = session_view_input();
    if (!input.image || input.terminal) return false;
    input.pointer = before;
    const std::optional<host::Rect> was = remote_pointer_rect(input, *frame.surface, *frame.drawn_image);
    input.pointer = after;
    const std::optional<host::Rect> now = remote_pointer_rect(input, *frame.surface, *frame.drawn_image);
    // The shape appearing or going also shows or hides the host's own pointer.
    if (was.has_value() != now.has_value()) return false;
    if (was) {
        // A pixel more each side: the scaled shape blends into its neighbours.
        for (const host::Rect& r : {*was, *now}) image_damage_.add({r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1});
    }
    return true;
}

void RemoteApp::add_session_access_nodes(host::AccessNode& root) const {
    if (!std::holds_alternative<view::Session>(view_)) return;
    host::AccessNode group = session_access_tree(session_view_input(), sessions_.frame());
    group.actions.clear();
    root.add(std::move(group));
}

std::optional<UiMessage> RemoteApp::session_control_message(std::string_view id) const {
    if (!std::holds_alternative<view::Session>(view_)) return std::nullopt;
    if (const std::optional<SessionMenuItem> item = session_menu_item_for_node(id, session_view_input()))
        return message::ChooseSessionMenu{*item};
    const std::optional<SessionButton> button = session_button_for_node(id, session_view_input());
    if (!button) return std::nullopt;
    return session_button_message(*button);
}

void RemoteApp::clipboard_changed(host::ClipboardMode mode) {
    if (!sessions_.live()) return;
    if (mode == host::ClipboardMode::Clipboard) {
        sessions_.live()->local_clipboard(fields_.clipboard().text());
        return;
    }
    TerminalSession* terminal = sessions_.live()->terminal_session();
    if (!terminal || !terminal->selection() || terminal_drag_) return;
    if (fields_.clipboard().text(host::ClipboardMode::Selection) == terminal->selected_text()) return;
    terminal->select(std::nullopt);
    needs_redraw_ = true;
}

}  // namespace remote
