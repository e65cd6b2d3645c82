// When sessions start and end: the application's side of the session screen.
#include <utility>

#include "app/remote_app.h"

namespace remote {

void RemoteApp::start_session(const ConnectionId& id) {
    const ConnectionProfile* found = find_profile(id);
    if (!found) return;
    header_focus_ = false;
    const bool starts = sessions_.identity() != kMaxSessionIdentity;
    // A new session's view is never fullscreen; its terminal starts at the grid it will show.
    sessions_.start(*found, content_rect(bounds_, nav_));
    // What was copied before connecting can be pasted on the remote desktop.
    if (LiveSession* live = sessions_.live()) {
        if (const std::string copied = fields_.clipboard().text(); !copied.empty()) live->local_clipboard(copied);
    }
    if (starts) {
        for (auto& p : profiles_.edit())
            if (p.id == id) p.last_used = "just now";
    }
    view_ = view::Session{id};
    needs_redraw_ = true;
}

void RemoteApp::end_session() {
    sessions_.end();
    view_ = view::List{};
    header_focus_ = false;
    needs_redraw_ = true;
}

void RemoteApp::show_fixed_session(const ConnectionId& id, SessionStatus status) {
    if (!find_profile(id)) return;
    sessions_.show_fixed(id, std::move(status));
    view_ = view::Session{id};
    needs_redraw_ = true;
}

std::vector<host::RouteRequest> RemoteApp::take_outgoing() {
    return sessions_.take_outgoing();
}

void RemoteApp::handle_background_event(host::RouteEvent event) {
    if (sessions_.route_event(std::move(event))) needs_redraw_ = true;
}

}  // namespace remote
