#pragma once
// The provider the host runs with, chosen once at launch.
#include <optional>

#include "host/routes/direct_route_provider.h"
#include "host/routes/route_provider.h"

namespace host {

// The demo device when asked for (--demo-device); with this machine's device identity, devices
// reached directly at the addresses they published; otherwise the default provider.
RouteProviderFactory route_provider_for_launch(bool demo_device,
                                               std::optional<DirectRouteSettings> direct = std::nullopt);

}  // namespace host
