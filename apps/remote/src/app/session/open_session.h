#pragma once
// The session a profile opens: a live one of its kind, or one that only says why it could not
// start (a transport this machine cannot use, a worker that did not start).
#include <memory>
#include <vector>

#include "app/session/device_session.h"
#include "app/session/live_session.h"
#include "app/session/session_state.h"
#include "doc/profile.h"

namespace remote {

// A terminal starts at `terminal_size`.
std::unique_ptr<LiveSession> open_session(const ConnectionProfile& profile, const SessionStarters& starters,
                                          RouteIdCounter& route_ids, std::vector<host::RouteRequest>& outgoing,
                                          TerminalSize terminal_size = {});

}  // namespace remote
