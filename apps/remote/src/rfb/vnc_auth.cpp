#include "rfb/vnc_auth.h"

#include <openssl/crypto.h>

// The low-level DES calls are deprecated in OpenSSL 3 but remain the only single-DES entry
// that accepts weak keys without the legacy provider; the protocol requires exactly that.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
#include <openssl/des.h>

namespace remote {

namespace {

std::uint8_t reverse_bits(std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((b >> i) & 1u) << (7 - i)));
    return r;
}

}  // namespace

VncChallenge vnc_auth_response(std::string_view password, const VncChallenge& challenge) {
    DES_cblock key{};
    for (std::size_t i = 0; i < 8 && i < password.size(); ++i)
        key[i] = reverse_bits(static_cast<std::uint8_t>(password[i]));
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);

    VncChallenge response{};
    for (std::size_t half = 0; half < 2; ++half) {
        DES_cblock in;
        DES_cblock out;
        for (std::size_t i = 0; i < 8; ++i) in[i] = challenge[half * 8 + i];
        DES_ecb_encrypt(&in, &out, &schedule, DES_ENCRYPT);
        for (std::size_t i = 0; i < 8; ++i) response[half * 8 + i] = out[i];
    }
    OPENSSL_cleanse(&key, sizeof key);
    OPENSSL_cleanse(&schedule, sizeof schedule);
    return response;
}

}  // namespace remote

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
