#pragma once
// The identity of a saved profile: a UUID, written as 36 lower-case hyphenated characters.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote {

struct ConnectionId {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh random (version 4) id.
    static ConnectionId generate();
    // Strict: exactly the 8-4-4-4-12 hexadecimal form, nothing around it.
    static std::optional<ConnectionId> parse(std::string_view text);

    std::string to_string() const;

    auto operator<=>(const ConnectionId&) const = default;
    bool operator==(const ConnectionId&) const = default;
};

}  // namespace remote

template <>
struct std::hash<remote::ConnectionId> {
    std::size_t operator()(const remote::ConnectionId& id) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : id.bytes) h = (h ^ b) * 1099511628211ULL;
        return h;
    }
};
