#pragma once
// The identity of a server's public host key: its own algorithm name and the SHA-256
// fingerprint of its public-key blob, as "SHA256:" plus unpadded standard Base64.
#include <libssh/libssh.h>

#include <string>
#include <string_view>

#include "core/host_key_identity.h"
#include "core/result.h"

namespace remote {

Result<HostKeyIdentity> host_key_identity(ssh_key key);

// "SHA256:" followed by the unpadded standard Base64 of the digest.
std::string sha256_fingerprint_text(std::string_view digest);

}  // namespace remote
