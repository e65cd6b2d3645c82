/*
 * Matches a presented host key against the pinned entries and phrases why a key was refused.
 * find_known_host returns the first entry whose host text and port both equal the ones given, and
 * lookup_host_key compares only that entry's identity, giving trusted, unknown or changed.
 */
#include "ssh/known_hosts.h"

#include <type_traits>

namespace remote {
namespace {

std::string host_port(std::string_view host, std::uint16_t port) {
    return std::string(host) + ":" + std::to_string(port);
}

std::string identity_text(const HostKeyIdentity& id) {
    return id.algorithm + " " + id.fingerprint;
}

}  // namespace

std::string HostKeyObservation::sentence(std::string_view host, std::uint16_t port) const {
    // Each branch is picked at compile time from the alternative's type; the final branch covers
    // StoreUnavailable, the only alternative left.
    return std::visit(
        [&](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Unknown>) {
                return "SSH host key for " + host_port(host, port) +
                       " needs explicit trust: " + identity_text(r.observed);
            } else if constexpr (std::is_same_v<R, Changed>) {
                return "SSH host key changed for " + host_port(host, port) + ". Expected " + identity_text(r.expected) +
                       "; received " + identity_text(r.received) + ". Connection blocked.";
            } else {
                return "SSH host-key store is unavailable: " + r.message;
            }
        },
        reason);
}

const KnownHostEntry* find_known_host(const KnownHosts& store, std::string_view host, std::uint16_t port) {
    for (const auto& entry : store.entries) {
        // Host text compares byte for byte, so names that differ only in case are different
        // entries.
        if (entry.host == host && entry.port == port) return &entry;
    }
    return nullptr;
}

HostKeyLookup lookup_host_key(const KnownHosts& store, std::string_view host, std::uint16_t port,
                              const HostKeyIdentity& presented) {
    const KnownHostEntry* pin = find_known_host(store, host, port);
    if (pin == nullptr) return HostKeyObservation{HostKeyObservation::Unknown{presented}};
    // Any identity that is unequal to the pin counts as Changed, never as Unknown.
    if (pin->identity == presented) return HostKeyTrusted{};
    return HostKeyObservation{HostKeyObservation::Changed{pin->identity, presented}};
}

}  // namespace remote
