#pragma once
// One character cell of the terminal grid and its foreground colour.
#include <cstdint>
#include <optional>

#include "platform/base/invariant.h"

namespace remote {

// Either Default (the palette's foreground) or Indexed(n), n in 0..15 (0-7 normal, 8-15 bright).
class CellColor {
public:
    constexpr CellColor() = default;
    static constexpr CellColor default_color() { return CellColor(); }
    static CellColor indexed(std::uint8_t index) {
        base::invariant(index < 16, "terminal colour index is below 16");
        CellColor color;
        color.code_ = index;
        return color;
    }

    constexpr bool is_default() const { return code_ == kDefault; }
    // The palette index of an Indexed colour, nothing for Default.
    constexpr std::optional<std::uint8_t> index() const {
        if (is_default()) return std::nullopt;
        return code_;
    }

    friend constexpr bool operator==(CellColor, CellColor) = default;

private:
    static constexpr std::uint8_t kDefault = 0xFF;
    std::uint8_t code_ = kDefault;
};

struct TerminalCell {
    CellColor fg;
    char32_t ch = U' ';
    bool bold = false;

    friend constexpr bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// What erasing writes, whatever the current colour and bold flag are.
inline constexpr TerminalCell kBlankCell{};

}  // namespace remote
