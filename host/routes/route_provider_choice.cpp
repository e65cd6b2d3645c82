/*
 * Turns the launch options into a factory; the hub calls it with its event sender to build the one
 * provider it uses.
 */
#include "host/routes/route_provider_choice.h"

#include "host/routes/default_route_provider.h"
#include "host/routes/demo_device_provider.h"

namespace host {

RouteProviderFactory route_provider_for_launch(bool demo_device, std::optional<DirectRouteSettings> direct) {
    // The demo device wins even when direct settings are given.
    if (demo_device) {
        return [](RouteEventSender events) -> std::unique_ptr<RouteProvider> {
            return std::make_unique<DemoDeviceProvider>(std::move(events));
        };
    }
    if (direct) {
        // The settings are moved into the closure and copied into each provider the factory
        // builds, since the constructor takes them by value.
        return [settings = std::move(*direct)](RouteEventSender events) -> std::unique_ptr<RouteProvider> {
            return std::make_unique<DirectRouteProvider>(std::move(events), settings);
        };
    }
    return [](RouteEventSender events) -> std::unique_ptr<RouteProvider> {
        return std::make_unique<DefaultRouteProvider>(std::move(events));
    };
}

}  // namespace host
