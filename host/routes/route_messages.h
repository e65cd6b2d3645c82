#pragma once
// What the application asks of a device route and what the host reports back. Plain values:
// they cross from the UI thread to providers and back through channels.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/endpoint/endpoint_key.h"
#include "host/routes/device_input.h"

namespace host {

struct OpenDeviceRoute {
    std::uint64_t route_id = 0;
    EndpointKey endpoint_key{};
    bool operator==(const OpenDeviceRoute&) const = default;
};

struct SendDeviceInput {
    std::uint64_t route_id = 0;
    DeviceInput input;
    bool operator==(const SendDeviceInput&) const = default;
};

struct CloseDeviceRoute {
    std::uint64_t route_id = 0;
    bool operator==(const CloseDeviceRoute&) const = default;
};

// The application could not use the pictures it was sent (one was dropped or failed to decode):
// the device is asked for a picture that decodes on its own.
struct RefreshDevicePicture {
    std::uint64_t route_id = 0;
    bool operator==(const RefreshDevicePicture&) const = default;
};

using RouteRequest = std::variant<OpenDeviceRoute, SendDeviceInput, CloseDeviceRoute, RefreshDevicePicture>;

// Why a route ended: a sentence of the host's own, or one of the known ways a route is lost.
struct HostReason {
    std::string text;
    bool operator==(const HostReason&) const = default;
};
enum class RouteLoss { TargetRevokedControl, TargetDisconnected, RelayDisconnected, ControlChannelClosed };
using EndReason = std::variant<HostReason, RouteLoss>;

struct RouteEvent {
    // Setting up, or waiting for the device's user to consent.
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    // The device shares a surface of this size; pointer input is in these pixels.
    struct SurfaceReady {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool operator==(const SurfaceReady&) const = default;
    };
    // One H.264 access unit of the surface, Annex-B. An intra packet decodes on its own; any
    // other needs every packet since the last intra one.
    struct Packet {
        std::vector<std::uint8_t> bytes;
        bool intra = false;
        bool operator==(const Packet&) const = default;
    };
    // The route is over; no event follows for this route id.
    struct Ended {
        EndReason reason;
        bool operator==(const Ended&) const = default;
    };

    std::uint64_t route_id = 0;
    std::variant<Connecting, SurfaceReady, Packet, Ended> body;
    bool operator==(const RouteEvent&) const = default;
};

// The largest surface a route may announce: 16 megapixels, no side above 16384. A larger
// announcement ends the route instead of reaching the application.
inline constexpr std::uint32_t kMaxSurfaceSide = 16384;
inline constexpr std::uint64_t kMaxSurfacePixels = 16u << 20;

inline bool surface_size_allowed(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= kMaxSurfaceSide && height <= kMaxSurfaceSide &&
           std::uint64_t{width} * height <= kMaxSurfacePixels;
}

}  // namespace host
