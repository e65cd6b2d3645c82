#pragma once
// What the application asks of the one session it holds, whatever its kind: a terminal, a
// remote desktop, a device picture, or a status with no worker behind it. Lives on the UI
// thread; each kind reaches its worker through its own handle.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session_view/session_view.h"
#include "app/ui_state.h"
#include "core/host_key_identity.h"
#include "core/result.h"
#include "core/secret_prompt.h"
#include "core/session_status.h"
#include "host/routes/route_messages.h"
#include "host/ui/input/events.h"
#include "platform/channels/oneshot.h"
#include "rfb/changed_area.h"
#include "ssh/known_hosts.h"
#include "vt/terminal_screen.h"
#include "vt/terminal_size.h"

namespace remote {

// Where in the keyboard table a session is asked: a device session takes keys before the
// application's shortcuts, a terminal or remote desktop after them.
enum class KeyStage { BeforeShortcuts, AfterShortcuts };

class TerminalSession;
class DesktopSession;

struct SessionKeyContext {
    bool confirmation_open = false;
    bool fullscreen = false;
};

inline constexpr std::string_view kNeedsTerminal = "text input requires a connected SSH terminal";

class LiveSession {
public:
    virtual ~LiveSession() = default;

    virtual SessionStatus status() const = 0;

    // Takes what arrived since the last frame into the view; true when it must repaint.
    virtual bool poll(SessionViewState&, std::uint64_t /*identity*/) { return false; }
    // Where the view's image changed in the polls since the last call, in image pixels, when
    // nothing else the view shows did; everywhere when the session cannot tell.
    virtual ChangedArea take_image_changes() { return ChangedArea::everywhere(); }
    // Readable when the session's worker has something for poll; -1 for a session without
    // one. drain_wake() comes before the poll that takes it, so nothing new is missed.
    virtual int wake_fd() const { return -1; }
    virtual void drain_wake() {}
    // What the session view shows of the session besides its status.
    virtual void describe(SessionViewInput&, const SessionViewState&) const {}

    // A key while the view shows the session; true when the session took it.
    virtual bool key(const host::KeyEvent&, KeyStage, const SessionKeyContext&,
                     std::vector<host::RouteRequest>& /*outgoing*/) {
        return false;
    }
    // A pointer move or button over the view; `pointer` is the last position. True when taken.
    virtual bool pointer(const host::InputEvent&, host::Point /*pointer*/, SessionViewState&,
                         std::vector<host::RouteRequest>& /*outgoing*/) {
        return false;
    }
    // One event of a device route; true when it changed the session.
    virtual bool route_event(host::RouteEvent&) { return false; }
    // Route requests the session's worker wants sent, asked after each poll and route event.
    virtual void take_requests(std::vector<host::RouteRequest>& /*outgoing*/) {}
    // The session is let go; a device session queues its route's close first.
    virtual void close(std::vector<host::RouteRequest>& /*outgoing*/) {}

    // A terminal session's host-key check, screen and typed text; other kinds have none.
    virtual std::optional<HostKeyObservation> host_key_observation() const { return std::nullopt; }
    virtual const TerminalScreen* terminal() const { return nullptr; }
    // The screen with every byte received so far applied.
    virtual const TerminalScreen* current_terminal() { return nullptr; }
    // A remote desktop's clipboard: text its server put there since the last call, and the
    // local clipboard's new text for it.
    virtual std::optional<std::string> take_remote_clipboard() { return std::nullopt; }
    virtual void local_clipboard(std::string_view) {}

    // The question for a password or passphrase the session's worker may wait on.
    virtual std::shared_ptr<SecretPrompt> secret_prompt() const { return nullptr; }

    // The session when it is a terminal; its own keys, scrolling and selection live there.
    virtual TerminalSession* terminal_session() { return nullptr; }
    // The session when it is a remote desktop; its menu's keys and switches live there.
    virtual DesktopSession* desktop_session() { return nullptr; }
    // A terminal session takes the grid that fits its surface; other kinds ignore it.
    virtual void fit_terminal(TerminalSize) {}
    virtual bool takes_text() const { return false; }
    virtual Status send_text(std::string_view) { return fail(std::string(kNeedsTerminal)); }
    virtual Result<channels::OneshotReceiver<Status>> send_text_with_ack(std::string_view) {
        return fail(std::string(kNeedsTerminal));
    }
};

}  // namespace remote
