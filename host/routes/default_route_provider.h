#pragma once
// The provider when no device transport is configured: every route is refused with a reason
// of its own, from a thread of its own so the UI thread never waits on the event channel.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "host/routes/route_provider.h"

namespace host {

inline constexpr const char* kNoDeviceTransportReason = "This host has no relay connection to reach the device";

class DefaultRouteProvider final : public RouteProvider {
public:
    explicit DefaultRouteProvider(RouteEventSender events);
    ~DefaultRouteProvider() override;

    void open(const OpenDeviceRoute& request) override;
    void send_input(const SendDeviceInput&) override {}
    void close(const CloseDeviceRoute&) override {}

private:
    void run();

    RouteEventSender events_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::uint64_t> refused_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace host
