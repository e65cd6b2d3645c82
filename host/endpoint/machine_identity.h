#pragma once
// This machine's own device identity: an Ed25519 key pair made once and kept private in the
// host's state directory. The endpoint id other devices use to reach this machine is its
// public key. The secret seed never leaves this unit except to sign the route's certificate.
#include <filesystem>
#include <optional>

#include "host/endpoint/endpoint_key.h"
#include "platform/base/result.h"

namespace host {

struct MachineIdentity {
    EndpointSeed seed{};
    EndpointKey key{};
};

// Where the key lives: <state>/orvi/host/device-key, or nothing without a state directory.
std::optional<std::filesystem::path> machine_identity_path();

// Reads the key at `path`, making a new one first when there is none. A key file that others
// may read, that is not a regular file or that does not hold exactly one key is refused with a
// sentence and left untouched: replacing it would silently change who this machine is.
base::Result<MachineIdentity> load_or_create_machine_identity(const std::filesystem::path& path);

}  // namespace host
