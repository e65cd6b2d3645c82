/*
 * Derives the time-limited TURN user name and password that the header describes. For example,
 * expiry 100 and id "x" give the user "100:x". The password is the base64 of the 20-byte HMAC-SHA1
 * of that name, keyed by the secret: 28 characters, with no terminating NUL copied.
 */
#include "host/ice/turn_credentials.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace host {

TurnCredentials turn_credentials(std::string_view secret, std::string_view id, std::int64_t expiry_unix) {
    TurnCredentials out;
    out.user = std::to_string(expiry_unix) + ":" + std::string(id);
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int mac_size = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(out.user.data()), out.user.size(), mac.data(), &mac_size);
    std::array<unsigned char, 4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1> text{};
    const int written = EVP_EncodeBlock(text.data(), mac.data(), static_cast<int>(mac_size));
    out.password.assign(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(written));
    return out;
}

}  // namespace host
