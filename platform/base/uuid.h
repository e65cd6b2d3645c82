#pragma once
// A UUID, written as 36 lower-case hyphenated characters.
#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A fresh random (version 4) id.
    static Uuid generate();
    // Strict: exactly the 8-4-4-4-12 hexadecimal form, nothing around it.
    static std::optional<Uuid> parse(std::string_view text);

    std::string to_string() const;

    auto operator<=>(const Uuid&) const = default;
    bool operator==(const Uuid&) const = default;
};

}  // namespace base

template <>
struct std::hash<base::Uuid> {
    std::size_t operator()(const base::Uuid& id) const noexcept {
        std::size_t h = 1469598103934665603ULL;
        for (auto b : id.bytes) h = (h ^ b) * 1099511628211ULL;
        return h;
    }
};
