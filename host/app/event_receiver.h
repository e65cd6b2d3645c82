#pragma once
// The application's side of the host's background work: the requests it queued for the host
// (device routes and their input) and the events the host hands back on the UI thread.
#include <vector>

#include "host/routes/route_messages.h"

namespace host {

class EventReceiver {
public:
    virtual ~EventReceiver() = default;

    // Everything queued since the last call, in order; the queue is empty afterwards.
    virtual std::vector<RouteRequest> take_outgoing() = 0;
    // One event of a route the application opened.
    virtual void handle_background_event(RouteEvent event) = 0;
};

}  // namespace host
