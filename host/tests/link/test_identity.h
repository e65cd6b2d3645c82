#pragma once
// Device identities for tests, made from a seed of one repeated byte.
#include <cstdint>

#include "host/endpoint/machine_identity.h"

namespace host::testing {

inline MachineIdentity identity_of(std::uint8_t fill) {
    MachineIdentity id;
    id.seed.fill(fill);
    id.key = endpoint_key_from_seed(id.seed);
    return id;
}

}  // namespace host::testing
