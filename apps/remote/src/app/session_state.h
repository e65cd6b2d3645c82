#pragma once
// The one live session and the one session operation in flight, as the UI thread holds them.
#include <cstdint>
#include <functional>
#include <variant>

#include "app/device_session.h"
#include "core/connection_id.h"
#include "core/result.h"
#include "core/session_status.h"
#include "doc/availability.h"
#include "host/app/operation_types.h"
#include "platform/channels/oneshot.h"
#include "rfb/vnc_session.h"
#include "ssh/ssh_session.h"

namespace remote {

namespace session_state {
struct Failed {
    std::string sentence;
};
struct Unavailable {
    TransportAvailability availability;
    ConnectionKind kind = ConnectionKind::Ssh;
};
// A status with no worker behind it, shown by the review scenes.
struct Fixed {
    SessionStatus status;
};
}  // namespace session_state

using SessionState = std::variant<std::monostate, SshSession, VncSession, DeviceSession, session_state::Failed,
                                  session_state::Unavailable, session_state::Fixed>;

// The status the state reports; nothing when there is no session.
std::optional<SessionStatus> session_status(const SessionState& state);

namespace pending {
struct Connect {
    host::OperationId operation_id;
    ConnectionId connection_id;
    std::uint64_t identity = 0;
};
struct Input {
    host::OperationId operation_id;
    ConnectionId connection_id;
    std::uint64_t identity = 0;
    channels::OneshotReceiver<Status> ack;
};
}  // namespace pending

using PendingOperation = std::variant<std::monostate, pending::Connect, pending::Input>;

// How sessions start; tests put workers of their own behind them.
struct SessionStarters {
    std::function<Result<SshSession>(const SshTarget&)> ssh;
    std::function<Result<VncSession>(const std::string& host, std::uint16_t port)> vnc;

    static SessionStarters live();
};

}  // namespace remote
