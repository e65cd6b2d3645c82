#pragma once
// The device-private pins of SSH host keys: one trusted key identity per (host, port), and
// what the session learns when a presented key is not the pinned one.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/host_key_identity.h"

namespace remote {

struct KnownHostEntry {
    std::string host;  // exactly as the profile stores it: no case folding, no resolution
    std::uint16_t port = 0;
    HostKeyIdentity identity;
    bool operator==(const KnownHostEntry&) const = default;
};

struct KnownHosts {
    std::vector<KnownHostEntry> entries;  // insertion order; new pins go at the end
    bool operator==(const KnownHosts&) const = default;
};

// Why a presented host key was refused.
struct HostKeyObservation {
    struct Unknown {
        HostKeyIdentity observed;
        bool operator==(const Unknown&) const = default;
    };
    struct Changed {
        HostKeyIdentity expected;  // the pin
        HostKeyIdentity received;  // what the server presented
        bool operator==(const Changed&) const = default;
    };
    struct StoreUnavailable {
        std::string message;
        bool operator==(const StoreUnavailable&) const = default;
    };

    std::variant<Unknown, Changed, StoreUnavailable> reason;

    // The sentence a refused session ends with; host and port are the session's.
    std::string sentence(std::string_view host, std::uint16_t port) const;

    bool operator==(const HostKeyObservation&) const = default;
};

struct HostKeyTrusted {
    bool operator==(const HostKeyTrusted&) const = default;
};

// Trusted, or an observation of kind Unknown or Changed.
using HostKeyLookup = std::variant<HostKeyTrusted, HostKeyObservation>;

// The first entry in file order for (host, port) decides; later duplicates are never read.
HostKeyLookup lookup_host_key(const KnownHosts& store, std::string_view host, std::uint16_t port,
                              const HostKeyIdentity& presented);

// The first entry for (host, port), or nullptr.
const KnownHostEntry* find_known_host(const KnownHosts& store, std::string_view host, std::uint16_t port);

}  // namespace remote
