#pragma once
// A device on loopback, for the sample mode and tests: each route gets Connecting, then after
// a consent delay SurfaceReady and a steady stream of encoded pictures of a DemoSurface that
// follows the route's input, and Ended once the route is closed. One worker thread serves
// every route.
//
// Every picture is encoded as an intra picture: whoever consumes the stream may keep only the
// newest packet, and each packet must then decode on its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/routes/demo_surface.h"
#include "host/routes/route_provider.h"

namespace host {

struct DemoDeviceOptions {
    std::uint32_t width = 640;
    std::uint32_t height = 360;
    std::chrono::milliseconds consent_delay{600};
    std::chrono::milliseconds frame_interval{33};
};

class DemoDeviceProvider final : public RouteProvider {
public:
    DemoDeviceProvider(RouteEventSender events, DemoDeviceOptions options = {});
    ~DemoDeviceProvider() override;

    void open(const OpenDeviceRoute& request) override;
    void send_input(const SendDeviceInput& request) override;
    void close(const CloseDeviceRoute& request) override;

private:
    struct LiveRoute;

    void run();
    void advance(std::uint64_t route_id, LiveRoute& route, const DemoInputState& input,
                 std::chrono::steady_clock::time_point now);

    RouteEventSender events_;
    DemoDeviceOptions options_;

    // Shared with the UI thread, held only to record a request.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::uint64_t> opened_;
    std::vector<std::uint64_t> closed_;
    std::map<std::uint64_t, DemoInputState> inputs_;
    bool stopping_ = false;

    std::thread worker_;
};

}  // namespace host
