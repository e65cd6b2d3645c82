#pragma once
// The session screen's state: the one session the application holds, which profile it
// belongs to, its identity, the operation waiting on it, and what the view keeps between
// frames. The application decides when sessions start and end; this object carries it out.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "app/session/live_session.h"
#include "app/session/open_session.h"
#include "app/session/session_state.h"
#include "app/session_view/session_view.h"
#include "app/ui_state.h"
#include "host/app/descriptor_watch.h"

namespace remote {

inline constexpr std::uint64_t kMaxSessionIdentity = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::string_view kIdentityExhausted = "remote session identity exhausted; restart the application";

// Starts watching a session's wake descriptor; null when nothing watches.
using SessionWatcher = std::function<std::unique_ptr<host::DescriptorWatch>(int fd)>;

class SessionScreen {
public:
    explicit SessionScreen(SessionStarters starters) : starters_(std::move(starters)) {}

    // Every session from now on, and the current one, is watched through `watcher`.
    void watch_with(SessionWatcher watcher);
    // Before the poll that follows a wake-up.
    void drain_wake() {
        if (session_) session_->drain_wake();
    }

    // Opens the profile's session in place of the current one; the identity moves on and the
    // view starts afresh. When the identity cannot move on, the session fails instead. A
    // terminal starts at the grid that fits the view's `area`.
    void start(const ConnectionProfile& profile, const host::Rect& area);
    // Lets the session go; the identity moves on.
    void end();
    // A status with no worker behind it, for the review scenes.
    void show_fixed(const ConnectionId& id, SessionStatus status);

    const std::optional<ConnectionId>& active() const { return active_; }
    std::optional<SessionStatus> status() const;
    // The active profile while its session is connected.
    std::optional<ConnectionId> connected() const;
    std::uint64_t identity() const { return identity_; }
    void set_identity(std::uint64_t identity) { identity_ = identity; }
    const LiveSession* live() const { return session_.get(); }
    LiveSession* live() { return session_.get(); }
    // The session when it belongs to `id`.
    LiveSession* live_for(const ConnectionId& id) { return active_ == id ? session_.get() : nullptr; }
    const LiveSession* live_for(const ConnectionId& id) const { return active_ == id ? session_.get() : nullptr; }
    const SessionViewState& view() const { return view_; }
    SessionViewState& view() { return view_; }
    const SessionViewFrame& frame() const { return frame_; }
    const TerminalMetrics& terminal_metrics() const { return terminal_metrics_; }
    // Clamped to the font sizes the terminal offers; the grid follows at the next frame.
    void set_terminal_font_size(double size);
    const PendingOperation& pending() const { return pending_; }
    PendingOperation& pending() { return pending_; }

    // New output or a new picture since the last frame; true when the view must repaint.
    bool poll();
    // Where the image changed in the polls since the last call, when nothing else did.
    ChangedArea take_image_changes();
    SessionViewInput view_input(const ConnectionProfile* profile, host::Point pointer) const;
    const SessionViewFrame& draw(host::Scene& scene, host::TextRenderer& text, const host::Rect& area,
                                 const ConnectionProfile* profile, host::Point pointer);
    // Input while the view shows the session; true when the session took it.
    bool key(const host::KeyEvent& key, KeyStage stage, bool confirmation_open);
    bool pointer(const host::InputEvent& event, host::Point pointer);
    bool route_event(host::RouteEvent event);

    // A connected remote desktop's session menu. F8 opens it with the keyboard on its first
    // entry; while open it takes the keys (releases still reach the desktop) and the pointer.
    bool menu_available() const;
    bool menu_open() const { return view_.menu_open && menu_available(); }
    void toggle_menu(bool from_keyboard);
    void choose_menu(SessionMenuItem item);
    bool menu_key(const host::KeyEvent& key);
    bool menu_pointer(const host::InputEvent& event, host::Point pointer);
    bool resize_remote() const { return resize_remote_; }
    std::vector<host::RouteRequest> take_outgoing() { return std::exchange(outgoing_, {}); }

private:
    void replace(std::unique_ptr<LiveSession> session);
    void watch_session();
    bool pan(const host::InputEvent& event, host::Point pointer);
    bool pan_key(const host::KeyEvent& key);
    DesktopSession* desktop() const { return session_ ? session_->desktop_session() : nullptr; }
    std::vector<SessionMenuEntry> menu_entries() const;

    SessionStarters starters_;
    std::unique_ptr<LiveSession> session_;
    SessionWatcher watcher_;
    // Declared after the session, so it goes before the session's descriptor can close.
    std::unique_ptr<host::DescriptorWatch> watch_;
    std::optional<ConnectionId> active_;
    std::uint64_t identity_ = 0;
    PendingOperation pending_;
    SessionViewState view_;
    SessionViewFrame frame_;  // from the last drawing
    // Kept across sessions: the user's font size.
    TerminalMetrics terminal_metrics_;
    // Kept across sessions: the remote desktop follows the window's size.
    bool resize_remote_ = false;
    RouteIdCounter route_ids_;
    std::vector<host::RouteRequest> outgoing_;
};

}  // namespace remote
