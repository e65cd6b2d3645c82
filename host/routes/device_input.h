#pragma once
// Input the application sends over a device route: surface pixels and Linux input event codes.
#include <cstdint>
#include <variant>

namespace host {

inline constexpr std::uint32_t kButtonLeft = 0x110;
inline constexpr std::uint32_t kButtonRight = 0x111;
inline constexpr std::uint32_t kButtonMiddle = 0x112;

struct DeviceInput {
    // Surface pixels, fractional, within the size the route announced.
    struct PointerMove {
        double x = 0;
        double y = 0;
        bool operator==(const PointerMove&) const = default;
    };
    struct Button {
        bool pressed = false;
        std::uint32_t code = 0;  // kButtonLeft, kButtonRight, kButtonMiddle
        bool operator==(const Button&) const = default;
    };
    // A physical key by its Linux input event code (KeyA is 30).
    struct Key {
        bool pressed = false;
        std::uint32_t code = 0;
        bool operator==(const Key&) const = default;
    };
    // Asks the device to take the pointer; sent right before every left press.
    struct Engage {
        std::uint8_t value = 1;
        bool operator==(const Engage&) const = default;
    };

    std::variant<PointerMove, Button, Key, Engage> body;
    bool operator==(const DeviceInput&) const = default;
};

}  // namespace host
