#pragma once
// Short-lived TURN credentials derived from a secret the relay shares: the user name is
// "<unix expiry>:<endpoint id>" and the password base64(HMAC-SHA1(secret, user name)), so the
// relay checks them without keeping a list of users.
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

struct TurnCredentials {
    std::string user;
    std::string password;
    bool operator==(const TurnCredentials&) const = default;
};

TurnCredentials turn_credentials(std::string_view secret, std::string_view id, std::int64_t expiry_unix);

}  // namespace host
