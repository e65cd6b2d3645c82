#pragma once
// A host key as the user sees it: the key's SSH algorithm name and its "SHA256:" fingerprint.
#include <string>

namespace remote {

struct HostKeyIdentity {
    std::string algorithm;
    std::string fingerprint;
    bool operator==(const HostKeyIdentity&) const = default;
};

}  // namespace remote
