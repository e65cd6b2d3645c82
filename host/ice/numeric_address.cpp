/*
 * Splits a numeric address with a port into host and port, rejecting host names. The split is at
 * the last colon, so "[::1]:3478" gives the host "[::1]", which is unbracketed to "::1" with the
 * port 3478, while "::1:3478" is rejected.
 */
#include "host/ice/numeric_address.h"

#include <arpa/inet.h>

#include <charconv>

namespace host {

base::Result<std::pair<std::string, std::uint16_t>> split_numeric_address(const std::string& text) {
    const auto bad = [&] { return base::fail("\"" + text + "\" is not a numeric address with a port"); };
    const auto colon = text.rfind(':');
    // A leading colon would leave an empty host.
    if (colon == std::string::npos || colon == 0) return bad();
    std::string host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.back() != ']') return bad();
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return bad();  // an IPv6 address needs its brackets, or the port is ambiguous
    }
    unsigned port = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    auto [stop, ec] = std::from_chars(begin, end, port);
    // A stop short of the end rejects trailing text such as "80x"; an empty or overlong port fails
    // the same way.
    if (ec != std::errc() || stop != end || begin == end || port == 0 || port > 65535) return bad();
    unsigned char parsed[16];
    // The buffer fits either family, and the returned host carries no brackets.
    if (inet_pton(AF_INET, host.c_str(), parsed) != 1 && inet_pton(AF_INET6, host.c_str(), parsed) != 1) return bad();
    return std::pair{host, static_cast<std::uint16_t>(port)};
}

}  // namespace host
