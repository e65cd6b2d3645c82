/*
 * Turns a server's host key into its algorithm name and SHA-256 fingerprint text: libssh computes
 * the hash, and sha256_fingerprint_text encodes it as Base64.
 */
#include "ssh/host_key_fingerprint.h"

#include <cstddef>

namespace remote {

std::string sha256_fingerprint_text(std::string_view digest) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out = "SHA256:";
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(digest[k]); };
    // Each three bytes become four characters of six bits each, high bits first.
    for (; i + 3 <= digest.size(); i += 3) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(v >> shift) & 63];
    }
    const std::size_t rest = digest.size() - i;
    // A trailing one or two bytes give two or three characters, with no '=' padding; a 32-byte
    // digest gives 40 + 3 = 43 characters after "SHA256:".
    if (rest == 1) {
        unsigned v = byte(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

Result<HostKeyIdentity> host_key_identity(ssh_key key) {
    const char* algorithm = ssh_key_type_to_char(ssh_key_type(key));
    unsigned char* hash = nullptr;
    size_t length = 0;
    // A key type libssh cannot name fails in the same way as a failed hash.
    if (algorithm == nullptr || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
        return fail("cannot compute the host key's fingerprint");
    }
    std::string fingerprint = sha256_fingerprint_text(std::string_view(reinterpret_cast<const char*>(hash), length));
    // The hash buffer is freed only after the text has been built from it.
    ssh_clean_pubkey_hash(&hash);
    return HostKeyIdentity{algorithm, std::move(fingerprint)};
}

}  // namespace remote
