#pragma once
// How sessions start, and the one session operation in flight, as the UI thread holds them.
#include <cstdint>
#include <functional>
#include <variant>

#include "core/connection_id.h"
#include "core/result.h"
#include "host/app/operation_types.h"
#include "platform/channels/oneshot.h"
#include "rfb/vnc_session.h"
#include "ssh/ssh_session.h"

namespace remote {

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
