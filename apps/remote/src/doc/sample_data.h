#pragma once
// The built-in sample set for demonstrations and visual review: eight profiles and four
// discovered devices. Sample hosts are private addresses and names under ".example"; nothing
// ever connects to them unless a user asks for it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "doc/profile.h"

namespace remote {

inline constexpr std::string_view kSampleVariable = "ORVI_REMOTE_SAMPLE";

// True exactly when ORVI_REMOTE_SAMPLE is present and is the one character "1". Read at every
// call.
bool sample_mode_requested();

// A device the connection form offers to fill in.
struct DiscoveredDevice {
    std::string name;
    std::string node;  // the device's endpoint id
    bool online = false;
    bool operator==(const DiscoveredDevice&) const = default;
};

// The four fixed demo secret keys; they authenticate nothing and only name the sample devices.
using DemoSeed = std::array<std::uint8_t, 32>;
const std::array<DemoSeed, 4>& demo_seeds();

// The endpoint id of demo key 0 to 3 (A to D).
std::string demo_node(std::size_t index);

// The eight sample profiles, with fresh random ids at every call.
std::vector<ConnectionProfile> sample_profiles();

std::vector<DiscoveredDevice> sample_devices();

}  // namespace remote
