#pragma once
// The host's end of device routes, used on the UI thread only: takes the application's
// requests, hands them to the provider chosen at launch, and gives back the events of routes
// the application still holds. Never blocks.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "host/routes/route_provider.h"

namespace host {

// Events waiting for the UI thread; packets beyond this are dropped by the providers.
inline constexpr std::size_t kRouteEventCapacity = 64;

class RouteHub {
public:
    explicit RouteHub(const RouteProviderFactory& make_provider, std::size_t event_capacity = kRouteEventCapacity);
    ~RouteHub();
    RouteHub(const RouteHub&) = delete;
    RouteHub& operator=(const RouteHub&) = delete;

    // Requests for route ids the hub does not hold open are ignored, as is a second open
    // of the same id.
    void submit(const RouteRequest& request);
    void submit_all(const std::vector<RouteRequest>& requests);

    // Readable while events may be waiting; the host's loop polls it.
    int wake_fd() const { return events_.wake_fd(); }

    // Events of open routes in arrival order. A closed route's only event still delivered
    // is its Ended; a surface beyond the limits ends the route instead.
    std::vector<RouteEvent> take_events(std::size_t max = std::numeric_limits<std::size_t>::max());

    std::size_t open_route_count() const;

private:
    enum class RouteState { Open, Closing };

    bool admit(RouteEvent& event);

    channels::Receiver<RouteEvent> events_;
    std::unique_ptr<RouteProvider> provider_;
    std::map<std::uint64_t, RouteState> routes_;
};

}  // namespace host
