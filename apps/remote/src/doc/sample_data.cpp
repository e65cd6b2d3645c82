/*
 * Builds the sample set used when sample mode is on: eight connection profiles with fixed ids and
 * four discovered devices. Orvi device entries get their endpoint ids from demo_node, which
 * derives each from one of four fixed seeds, so a profile and a device made from the same index
 * carry the same node text. The Orvi profiles use port 0, an empty user and device identity, which
 * matches the kind rules that validation applies.
 */
#include "doc/sample_data.h"

#include <algorithm>
#include <cstdlib>

#include "core/invariant.h"
#include "host/endpoint/endpoint_key.h"

namespace remote {
namespace {

// Fills all 32 bytes with an arithmetic run that wraps modulo 256; for example, start 250 and step
// 10 give 250, 4, 14, and so on.
DemoSeed seed_with(std::uint8_t start, std::uint8_t step) {
    DemoSeed seed{};
    std::uint8_t value = start;
    for (auto& byte : seed) {
        byte = value;
        value = static_cast<std::uint8_t>(value + step);
    }
    return seed;
}

// Fixed ids: two instances that seed one new document at once write the same eight profiles,
// which the document merges, instead of sixteen.
ConnectionProfile profile(std::string_view id, std::string name, ConnectionKind kind, std::string host,
                          std::uint16_t port, std::string user, AuthMethod auth, Presence presence, bool favorite,
                          std::string last_used, std::string group) {
    // A sample id that fails to parse trips the invariant rather than producing a profile with an
    // empty id.
    const auto parsed = ConnectionId::parse(id);
    invariant(parsed.has_value(), "sample ids are UUID texts");
    return ConnectionProfile{
        *parsed,  std::move(name),  std::move(host), port, std::move(user), kind, auth, std::move(last_used),
        presence, std::move(group), favorite};
}

}  // namespace

// The value must be exactly "1": "01", "1 " and "true" all give false, and so does an unset
// variable.
bool sample_mode_requested() {
    const char* value = std::getenv(std::string(kSampleVariable).c_str());
    return value && std::string_view(value) == "1";
}

// A function-local static is built once, on the first call, and the returned reference stays valid
// for the rest of the program.
const std::array<DemoSeed, 4>& demo_seeds() {
    static const std::array<DemoSeed, 4> seeds = {seed_with(0x11, 3), seed_with(0x42, 5), seed_with(0x73, 7),
                                                  seed_with(0xa4, 11)};
    return seeds;
}

// The same index gives the same id on every call, because the key comes only from the fixed seed.
// An index of 4 or more fails the invariant before demo_seeds is indexed.
std::string demo_node(std::size_t index) {
    invariant(index < demo_seeds().size(), "demo key index is below 4");
    host::EndpointSeed seed{};
    std::copy(demo_seeds()[index].begin(), demo_seeds()[index].end(), seed.begin());
    return host::format_endpoint_id(host::endpoint_key_from_seed(seed));
}

std::vector<ConnectionProfile> sample_profiles() {
    using K = ConnectionKind;
    using A = AuthMethod;
    using P = Presence;
    // The same fixed ids come back on every call. The two Orvi profiles reuse demo nodes 0 and 1,
    // so they match the first two entries of sample_devices.
    return {
        profile("8ba83fce-d756-4044-a146-650c2935bfde", "Build Box", K::Ssh, "build.lab.example", 22, "admin",
                A::PublicKey, P::Online, true, "12m ago", "lab"),
        profile("b26dd709-b1d3-4083-a649-27ec4e60844e", "Studio Node", K::Orvi, demo_node(0), 0, "", A::DeviceIdentity,
                P::Online, true, "just now", "Orvi"),
        profile("ce29ebe1-95d3-45a2-91c8-a3defb7f40ea", "Office NAS", K::Vnc, "192.168.40.12", 5900, "media",
                A::Password, P::Online, false, "2h ago", "home"),
        profile("c8cc6e97-e4a2-4136-a277-a244a1ed1e72", "Win Workstation", K::Rdp, "10.20.0.15", 3389, "tamsel",
                A::Password, P::Offline, false, "yesterday", "work"),
        profile("7ca5c2d8-2b6c-48d9-9d40-15ec36ab09cd", "Edge Gateway", K::Ssh, "edge.prod.example", 2222, "root",
                A::PublicKey, P::Online, false, "3d ago", "prod"),
        profile("a6fcacc8-0a3d-4571-ad5d-1ff81b5493fc", "Pi Cluster Head", K::Ssh, "192.168.40.31", 22, "pi",
                A::Password, P::Offline, false, "1w ago", "lab"),
        profile("ce92d46a-2300-449a-9ab4-ae0e382572a3", "Workshop Laptop", K::Orvi, demo_node(1), 0, "",
                A::DeviceIdentity, P::Online, false, "5h ago", "Orvi"),
        profile("61d8f6a0-8a02-4cfa-82d6-210026b6cc62", "Backup Vault", K::Vnc, "vault.prod.example", 5901, "ops",
                A::Password, P::Unknown, false, "Never", "prod"),
    };
}

// Nodes 0 and 1 are the devices that already have sample profiles, while nodes 2 and 3 appear only
// here; the last one is offline.
std::vector<DiscoveredDevice> sample_devices() {
    return {
        {"Studio Node", demo_node(0), true},
        {"Workshop Laptop", demo_node(1), true},
        {"Living Room TV", demo_node(2), true},
        {"Garage Pi", demo_node(3), false},
    };
}

}  // namespace remote
