#pragma once
// Reaches devices straight over TCP at the addresses they published, with this machine's own
// device key. One thread per route runs its socket and its ViewerLink; the UI thread only
// records requests and wakes it.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/endpoint/machine_identity.h"
#include "host/routes/route_provider.h"

namespace host {

struct DirectRouteSettings {
    MachineIdentity identity;
    std::string name;  // how this machine introduces itself to the device's user
    // The addresses a device published, asked on the UI thread when a route opens.
    std::function<std::vector<std::string>(const EndpointKey&)> addresses;
    std::chrono::milliseconds connect_timeout{3000};
    // Another way to a connected socket when no published address answers (an ICE route),
    // asked on the route's thread; empty when there is none.
    std::function<base::Result<int>(const EndpointKey&)> reach_otherwise{};
};

class DirectRouteProvider final : public RouteProvider {
public:
    DirectRouteProvider(RouteEventSender events, DirectRouteSettings settings);
    ~DirectRouteProvider() override;

    void open(const OpenDeviceRoute& request) override;
    void send_input(const SendDeviceInput& request) override;
    void close(const CloseDeviceRoute& request) override;
    void refresh_picture(const RefreshDevicePicture& request) override;

private:
    struct Route;
    void run(Route& route);
    void reap_finished();

    RouteEventSender events_;
    DirectRouteSettings settings_;
    std::map<std::uint64_t, std::unique_ptr<Route>> routes_;  // UI thread only
};

}  // namespace host
