#pragma once
// How a sharing machine tells the user's other devices where to reach it: a record of its own
// in the shared document, under the root key "orvi-device:" followed by its endpoint id, so
// two machines never write the same key. The application reads only its own keys and ignores
// these. Records from other replicas are outside input: bounded and checked when read.
#include <cstdint>
#include <string>
#include <vector>

#include "host/document/document.h"
#include "host/endpoint/endpoint_key.h"

namespace host {

inline constexpr std::size_t kMaxPublishedAddresses = 16;
inline constexpr std::size_t kMaxPublishedAddressLength = 64;
inline constexpr std::size_t kMaxPublishedNameLength = 256;

struct PublishedDevice {
    EndpointKey key{};
    std::string name;
    std::vector<std::string> addresses;  // "ip:port" or "[ipv6]:port"
    bool operator==(const PublishedDevice&) const = default;
};

// Writes this machine's record, touching only what changed; uncommitted.
base::Status publish_device(Document& document, const PublishedDevice& device);

// Every well-formed record, by endpoint id; addresses and names beyond the bounds are cut.
std::vector<PublishedDevice> published_devices(const Document& document);

// The addresses published for one device, none when it published nothing.
std::vector<std::string> published_addresses(const Document& document, const EndpointKey& key);

// This machine's addresses other machines may reach, loopback last, each with the port.
std::vector<std::string> local_addresses(std::uint16_t port);

}  // namespace host
