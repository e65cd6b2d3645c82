#include "app/session/session_screen.h"

#include <algorithm>
#include <utility>

#include "app/session/desktop_session.h"
#include "app/session/status_only_session.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

void SessionScreen::replace(std::unique_ptr<LiveSession> session) {
    // A replaced device session closes its route as an ended one does, so no route outlives
    // the session that opened it. Dropping the handle is what ends its worker.
    if (session_) session_->close(outgoing_);
    session_ = std::move(session);
}

void SessionScreen::start(const ConnectionProfile& profile, const host::Rect& area) {
    active_ = profile.id;
    if (identity_ == kMaxSessionIdentity) {
        replace(std::make_unique<StatusOnlySession>(SessionStatus::failed(std::string(kIdentityExhausted))));
        return;
    }
    ++identity_;
    view_ = SessionViewState{};
    // The old route's close is queued before the new one's open.
    replace(nullptr);
    // Before the first layout there is no area to fit; the first frame tells the size.
    const TerminalSize grid = area.width() > 0 && area.height() > 0
                                  ? terminal_grid(live_layout(area, profile.kind, false).surface, terminal_metrics_)
                                  : TerminalSize{};
    replace(open_session(profile, starters_, route_ids_, outgoing_, grid));
}

void SessionScreen::end() {
    replace(nullptr);
    view_ = SessionViewState{};
    active_.reset();
    if (identity_ != kMaxSessionIdentity) ++identity_;
}

void SessionScreen::show_fixed(const ConnectionId& id, SessionStatus status) {
    active_ = id;
    replace(std::make_unique<StatusOnlySession>(std::move(status)));
}

std::optional<SessionStatus> SessionScreen::status() const {
    if (!session_) return std::nullopt;
    return session_->status();
}

std::optional<ConnectionId> SessionScreen::connected() const {
    const std::optional<SessionStatus> now = status();
    if (active_ && now && now->kind == SessionStatus::Kind::Connected) return active_;
    return std::nullopt;
}

bool SessionScreen::poll() {
    return session_ && session_->poll(view_, identity_);
}

SessionViewInput SessionScreen::view_input(const ConnectionProfile* profile, host::Point pointer) const {
    SessionViewInput input;
    input.profile = profile;
    input.status = status();
    input.fit = view_.fit_to_window;
    input.fullscreen = view_.fullscreen;
    input.pan = view_.pan;
    input.pointer = pointer;
    if (session_) session_->describe(input, view_);
    input.terminal_view.metrics = terminal_metrics_;
    if (const DesktopSession* desktop_session = desktop()) input.view_only = desktop_session->view_only();
    if (menu_open()) input.menu = SessionViewInput::Menu{menu_entries(), view_.menu_focus};
    return input;
}

void SessionScreen::set_terminal_font_size(double size) {
    terminal_metrics_.font_size = std::clamp(size, kMinTerminalFontSize, kMaxTerminalFontSize);
}

const SessionViewFrame& SessionScreen::draw(host::Scene& scene, host::TextRenderer& text, const host::Rect& area,
                                            const ConnectionProfile* profile, host::Point pointer) {
    if (session_ && profile && session_->terminal()) {
        // The grid follows the surface and the font before the frame shows it.
        session_->fit_terminal(
            terminal_grid(live_layout(area, profile->kind, view_.fullscreen).surface, terminal_metrics_));
    }
    frame_ = draw_session_view(scene, text, area, view_input(profile, pointer), host::ColorTokens::dark());
    view_.drawn_image = frame_.drawn_image;
    view_.image_clip = frame_.surface;
    if (DesktopSession* desktop_session = desktop(); desktop_session && resize_remote_ && frame_.surface) {
        // In device pixels, so the desktop shows unscaled on a high-density screen too.
        auto pixels = [&](double logical) {
            return static_cast<std::uint16_t>(std::clamp(std::lround(logical * text.scale_factor()), 0L, 16384L));
        };
        desktop_session->ask_for_size(pixels(frame_.surface->width()), pixels(frame_.surface->height()));
    }
    return frame_;
}

bool SessionScreen::key(const host::KeyEvent& key, KeyStage stage, bool confirmation_open) {
    if (stage == KeyStage::BeforeShortcuts && !confirmation_open && pan_key(key)) return true;
    return session_ && session_->key(key, stage, SessionKeyContext{confirmation_open, view_.fullscreen}, outgoing_);
}

bool SessionScreen::pointer(const host::InputEvent& event, host::Point pointer) {
    if (pan(event, pointer)) return true;
    return session_ && session_->pointer(event, pointer, view_, outgoing_);
}

// The scroll bars of an unscaled image: a press on a thumb takes it, a press on a track moves
// the thumb there, and the pan follows the pointer until the button is let go.
bool SessionScreen::pan(const host::InputEvent& event, host::Point pointer) {
    if (frame_.pan_bars.empty() || !frame_.surface || !frame_.drawn_image) {
        view_.pan_drag.reset();
        return false;
    }
    const host::Rect& surface = *frame_.surface;
    const int width = static_cast<int>(frame_.drawn_image->width());
    const int height = static_cast<int>(frame_.drawn_image->height());
    auto follow = [&](const PanBar& bar, double grab) {
        const double along = bar.horizontal ? pointer.x - bar.track.x0 - grab : pointer.y - bar.track.y0 - grab;
        (bar.horizontal ? view_.pan.x : view_.pan.y) = pan_for_thumb(bar, along, surface, width, height);
    };
    auto bar_of = [&](bool horizontal) -> const PanBar* {
        for (const PanBar& bar : frame_.pan_bars)
            if (bar.horizontal == horizontal) return &bar;
        return nullptr;
    };
    if (std::holds_alternative<host::PointerMoveEvent>(event)) {
        if (!view_.pan_drag) return false;
        if (const PanBar* bar = bar_of(view_.pan_drag->horizontal)) follow(*bar, view_.pan_drag->grab);
        return true;
    }
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button || button->button != host::MouseButton::Primary) return false;
    if (!button->pressed) {
        const bool dragging = view_.pan_drag.has_value();
        view_.pan_drag.reset();
        return dragging;
    }
    for (const PanBar& bar : frame_.pan_bars) {
        if (!bar.track.contains(pointer)) continue;
        const bool on_thumb = bar.thumb.contains(pointer);
        const double thumb_length = bar.horizontal ? bar.thumb.width() : bar.thumb.height();
        const double grab =
            on_thumb ? (bar.horizontal ? pointer.x - bar.thumb.x0 : pointer.y - bar.thumb.y0) : thumb_length / 2;
        view_.pan_drag = SessionViewState::PanDrag{bar.horizontal, grab};
        follow(bar, grab);
        return true;
    }
    return false;
}

// Unscaled and larger than the view: Control+Alt+Shift with an arrow pans by an eighth of the
// view; while only watching, the arrows and Page Up / Page Down alone do.
bool SessionScreen::pan_key(const host::KeyEvent& key) {
    if (!key.pressed || frame_.pan_bars.empty() || !frame_.surface || !frame_.drawn_image) return false;
    const DesktopSession* desktop_session = desktop();
    const bool watching = desktop_session && desktop_session->view_only();
    const host::Modifiers& m = key.modifiers;
    if (!(m.ctrl && m.alt && m.shift) && !(watching && !m.ctrl && !m.alt && !m.meta)) return false;
    const host::Rect& surface = *frame_.surface;
    const double across = std::max(16.0, surface.width() / 8);
    const double down = std::max(16.0, surface.height() / 8);
    host::Point step;
    if (key.is_named("ArrowLeft"))
        step.x = -across;
    else if (key.is_named("ArrowRight"))
        step.x = across;
    else if (key.is_named("ArrowUp"))
        step.y = -down;
    else if (key.is_named("ArrowDown"))
        step.y = down;
    else if (watching && key.is_named("PageUp"))
        step.y = -surface.height() * 0.9;
    else if (watching && key.is_named("PageDown"))
        step.y = surface.height() * 0.9;
    else
        return false;
    const host::Point most =
        max_pan(surface, static_cast<int>(frame_.drawn_image->width()), static_cast<int>(frame_.drawn_image->height()));
    view_.pan = {std::clamp(view_.pan.x + step.x, 0.0, most.x), std::clamp(view_.pan.y + step.y, 0.0, most.y)};
    return true;
}

bool SessionScreen::menu_available() const {
    const DesktopSession* desktop_session = desktop();
    return desktop_session && desktop_session->status().kind == SessionStatus::Kind::Connected;
}

std::vector<SessionMenuEntry> SessionScreen::menu_entries() const {
    const DesktopSession* desktop_session = desktop();
    if (!desktop_session) return {};
    return session_menu_entries({desktop_session->view_only(), resize_remote_, desktop_session->can_resize()});
}

void SessionScreen::toggle_menu(bool from_keyboard) {
    view_.menu_open = !menu_open() && menu_available();
    view_.menu_focus =
        view_.menu_open && from_keyboard ? step_menu_focus(menu_entries(), std::nullopt, 1) : std::nullopt;
}

void SessionScreen::choose_menu(SessionMenuItem item) {
    const std::vector<SessionMenuEntry> entries = menu_entries();
    view_.menu_open = false;
    view_.menu_focus.reset();
    DesktopSession* desktop_session = desktop();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.item == item; });
    if (!desktop_session || entry == entries.end() || !entry->enabled) return;
    switch (item) {
        case SessionMenuItem::ViewOnly: desktop_session->set_view_only(!desktop_session->view_only()); break;
        case SessionMenuItem::ResizeRemote: resize_remote_ = !resize_remote_; break;
        default: desktop_session->send_chord(session_menu_chord(item)); break;
    }
}

bool SessionScreen::menu_key(const host::KeyEvent& key) {
    const bool bare = !key.modifiers.ctrl && !key.modifiers.alt && !key.modifiers.meta;
    if (!menu_open()) {
        if (!key.pressed || !bare || !key.is_named("F8") || !menu_available()) return false;
        toggle_menu(true);
        return true;
    }
    // A key let go while the menu is open still goes up on the desktop.
    if (!key.pressed) return false;
    const std::vector<SessionMenuEntry> entries = menu_entries();
    if (key.is_named("F8") || key.is_named("Escape")) {
        toggle_menu(true);
    } else if (key.is_named("ArrowDown") || (key.is_named("Tab") && !key.modifiers.shift)) {
        view_.menu_focus = step_menu_focus(entries, view_.menu_focus, 1);
    } else if (key.is_named("ArrowUp") || key.is_named("Tab")) {
        view_.menu_focus = step_menu_focus(entries, view_.menu_focus, -1);
    } else if (key.is_named("Home")) {
        view_.menu_focus = step_menu_focus(entries, std::nullopt, 1);
    } else if (key.is_named("End")) {
        view_.menu_focus = step_menu_focus(entries, std::nullopt, -1);
    } else if ((key.is_named("Enter") || key.character() == " " || key.is_named("Space")) && view_.menu_focus) {
        choose_menu(*view_.menu_focus);
    }
    return true;
}

// While the menu is open the pointer is its own: a press on an entry chooses it, a press
// elsewhere closes the menu, and nothing reaches the desktop.
bool SessionScreen::menu_pointer(const host::InputEvent& event, host::Point pointer) {
    if (!menu_open()) return false;
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button || !button->pressed) return true;
    const std::vector<SessionMenuEntry> entries = menu_entries();
    if (frame_.menu) {
        for (std::size_t i = 0; i < frame_.menu->items.size() && i < entries.size(); ++i) {
            if (!frame_.menu->items[i].contains(pointer)) continue;
            if (button->button == host::MouseButton::Primary) choose_menu(entries[i].item);
            return true;
        }
        if (frame_.menu->menu.contains(pointer)) return true;
    }
    toggle_menu(false);
    return true;
}

bool SessionScreen::route_event(host::RouteEvent event) {
    return session_ && session_->route_event(event);
}

}  // namespace remote
