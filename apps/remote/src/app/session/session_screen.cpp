/*
 * Holds one LiveSession at a time and carries the application's decisions out on it. start, end
 * and show_fixed swap sessions through replace, which drops the old wake watch, closes the old
 * session and watches the new one's descriptor. poll and route_event let the session update the
 * view state, then move its queued route requests into outgoing_, which take_outgoing hands over.
 * draw fits a terminal's grid to the layout and records the frame's image and surface. It may also
 * ask a desktop for a new remote size. Pointer and key input meet the pan bars and pan keys before
 * the session gets them.
 */
#include "app/session/session_screen.h"

#include <algorithm>
#include <utility>

#include "app/session/desktop_session.h"
#include "app/session/status_only_session.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

// The watch goes first, so nothing still watches a descriptor whose session is about to close and
// be destroyed.
void SessionScreen::replace(std::unique_ptr<LiveSession> session) {
    watch_.reset();
    // A replaced device session closes its route as an ended one does, so no route outlives
    // the session that opened it. Dropping the handle is what ends its worker.
    if (session_) session_->close(outgoing_);
    session_ = std::move(session);
    watch_session();
}

void SessionScreen::watch_with(SessionWatcher watcher) {
    watch_.reset();
    watcher_ = std::move(watcher);
    watch_session();
}

// A watch is made only when a watcher is set and the session has a descriptor; a negative
// descriptor means there is nothing to watch, and watch_ stays empty.
void SessionScreen::watch_session() {
    if (watcher_ && session_ && session_->wake_fd() >= 0) watch_ = watcher_(session_->wake_fd());
}

void SessionScreen::start(const ConnectionProfile& profile, const host::Rect& area) {
    active_ = profile.id;
    // At the maximum the identity cannot advance without wrapping back to values earlier sessions
    // used, so a failed status is shown instead; active_ still names the profile.
    if (identity_ == kMaxSessionIdentity) {
        replace(std::make_unique<StatusOnlySession>(SessionStatus::failed(std::string(kIdentityExhausted))));
        return;
    }
    // Advancing before the new session opens means anything tagged with the previous identity no
    // longer matches the current one.
    ++identity_;
    view_ = SessionViewState{};
    // The old route's close is queued before the new one's open.
    replace(nullptr);
    // Before the first layout there is no area to fit; the first frame tells the size.
    const TerminalSize grid = area.width() > 0 && area.height() > 0
                                  ? terminal_grid(live_layout(area, profile.kind, false).surface, terminal_metrics_)
                                  : TerminalSize{};
    // Without an area the default grid is passed; draw's fit_terminal sets the real size on the
    // first frame.
    replace(open_session(profile, starters_, route_ids_, outgoing_, grid));
}

void SessionScreen::end() {
    replace(nullptr);
    view_ = SessionViewState{};
    active_.reset();
    // Unlike start, reaching the maximum here shows no failure; the identity simply stays where it
    // is.
    if (identity_ != kMaxSessionIdentity) ++identity_;
}

// Neither the identity nor the view state changes here, only the shown status and the active
// profile.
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
    // Both an active profile and a Connected status are needed; a status-only session that failed
    // never counts.
    if (active_ && now && now->kind == SessionStatus::Kind::Connected) return active_;
    return std::nullopt;
}

// Requests are collected after every poll, even one that reports no change, so route traffic does
// not wait for a repaint.
bool SessionScreen::poll() {
    if (!session_) return false;
    const bool changed = session_->poll(view_, identity_);
    session_->take_requests(outgoing_);
    return changed;
}

ChangedArea SessionScreen::take_image_changes() {
    // With no session, everywhere is reported, so the caller repaints the whole area.
    return session_ ? session_->take_image_changes() : ChangedArea::everywhere();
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
    // Set after describe, so the user's font metrics replace whatever the session filled in.
    input.terminal_view.metrics = terminal_metrics_;
    if (const DesktopSession* desktop_session = desktop()) input.view_only = desktop_session->view_only();
    if (menu_open()) input.menu = SessionViewInput::Menu{menu_entries(), view_.menu_focus};
    return input;
}

void SessionScreen::set_terminal_font_size(double size) {
    // The grid is not refitted here; draw refits it from these metrics at the next frame.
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
    // Kept for the pointer and pan handlers, which run between frames and must use the geometry
    // that was actually shown.
    view_.drawn_image = frame_.drawn_image;
    view_.image_clip = frame_.surface;
    if (DesktopSession* desktop_session = desktop(); desktop_session && resize_remote_ && frame_.surface) {
        // In device pixels, so the desktop shows unscaled on a high-density screen too.
        auto pixels = [&](double logical) {
            // For example, a surface 1000 logical units wide at scale 2 asks for 2000 pixels; the
            // clamp to 0..16384 keeps the value inside uint16.
            return static_cast<std::uint16_t>(std::clamp(std::lround(logical * text.scale_factor()), 0L, 16384L));
        };
        desktop_session->ask_for_size(pixels(frame_.surface->width()), pixels(frame_.surface->height()));
    }
    return frame_;
}

bool SessionScreen::key(const host::KeyEvent& key, KeyStage stage, bool confirmation_open) {
    // Pan keys come before shortcuts, but not while a confirmation is open, so the confirmation
    // keeps its arrows.
    if (stage == KeyStage::BeforeShortcuts && !confirmation_open && pan_key(key)) return true;
    return session_ && session_->key(key, stage, SessionKeyContext{confirmation_open, view_.fullscreen}, outgoing_);
}

bool SessionScreen::pointer(const host::InputEvent& event, host::Point pointer) {
    // The pan bars see the pointer first; an event they take never reaches the session.
    if (pan(event, pointer)) return true;
    return session_ && session_->pointer(event, pointer, view_, outgoing_);
}

// The scroll bars of an unscaled image: a press on a thumb takes it, a press on a track moves
// the thumb there, and the pan follows the pointer until the button is let go.
bool SessionScreen::pan(const host::InputEvent& event, host::Point pointer) {
    // With no bars or no drawn image there is nothing to pan, and a drag in progress is dropped.
    if (frame_.pan_bars.empty() || !frame_.surface || !frame_.drawn_image) {
        view_.pan_drag.reset();
        return false;
    }
    const host::Rect& surface = *frame_.surface;
    const int width = static_cast<int>(frame_.drawn_image->width());
    const int height = static_cast<int>(frame_.drawn_image->height());
    auto follow = [&](const PanBar& bar, double grab) {
        // The pointer's distance along the track, less the grab offset, is where the thumb's
        // leading edge should go. For example, with track x0 100, grab 10 and pointer x 150, along
        // is 40.
        const double along = bar.horizontal ? pointer.x - bar.track.x0 - grab : pointer.y - bar.track.y0 - grab;
        (bar.horizontal ? view_.pan.x : view_.pan.y) = pan_for_thumb(bar, along, surface, width, height);
    };
    auto bar_of = [&](bool horizontal) -> const PanBar* {
        for (const PanBar& bar : frame_.pan_bars)
            if (bar.horizontal == horizontal) return &bar;
        return nullptr;
    };
    if (std::holds_alternative<host::PointerMoveEvent>(event)) {
        // A move matters only during a drag; it still counts as taken even if that bar is gone
        // from the frame.
        if (!view_.pan_drag) return false;
        if (const PanBar* bar = bar_of(view_.pan_drag->horizontal)) follow(*bar, view_.pan_drag->grab);
        return true;
    }
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button || button->button != host::MouseButton::Primary) return false;
    // A release ends the drag and is claimed only if a drag was active, so a plain click's release
    // passes on.
    if (!button->pressed) {
        const bool dragging = view_.pan_drag.has_value();
        view_.pan_drag.reset();
        return dragging;
    }
    for (const PanBar& bar : frame_.pan_bars) {
        if (!bar.track.contains(pointer)) continue;
        const bool on_thumb = bar.thumb.contains(pointer);
        const double thumb_length = bar.horizontal ? bar.thumb.width() : bar.thumb.height();
        // A press on the thumb keeps its offset within the thumb, so the thumb does not jump; a
        // press on the track centres the thumb on the pointer.
        const double grab =
            on_thumb ? (bar.horizontal ? pointer.x - bar.thumb.x0 : pointer.y - bar.thumb.y0) : thumb_length / 2;
        view_.pan_drag = SessionViewState::PanDrag{bar.horizontal, grab};
        follow(bar, grab);
        return true;
    }
    return false;
}

bool SessionScreen::route_event(host::RouteEvent event) {
    // As in poll, the session's requests are moved out right after the event, whether or not it
    // changed anything.
    if (!session_) return false;
    const bool changed = session_->route_event(event);
    session_->take_requests(outgoing_);
    return changed;
}

}  // namespace remote
