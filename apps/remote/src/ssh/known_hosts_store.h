#pragma once
// The trust file on disk. No lock and no cache: every operation reads the file afresh and
// every change replaces it whole, atomically, with mode 0600.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "ssh/known_hosts.h"

namespace remote {

// A missing file is an empty store.
Result<KnownHosts> load_known_hosts(const std::filesystem::path& path);

Status save_known_hosts(const std::filesystem::path& path, const KnownHosts& store);

// Appends a pin; succeeds without writing when this identity is already pinned, and refuses
// when another one is.
Status trust_host_key(const std::filesystem::path& path, std::string_view host, std::uint16_t port,
                      const HostKeyIdentity& identity);

// Removes every pin of (host, port); true when one was removed. Writes nothing otherwise.
Result<bool> forget_host_key(const std::filesystem::path& path, std::string_view host, std::uint16_t port);

}  // namespace remote
