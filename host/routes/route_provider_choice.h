#pragma once
// The provider the host runs with, chosen once at launch.
#include "host/routes/route_provider.h"

namespace host {

// The demo device when asked for (--demo-device), otherwise the default provider.
RouteProviderFactory route_provider_for_launch(bool demo_device);

}  // namespace host
