#pragma once
// One character cell of the terminal grid: its character with any combining marks, its width,
// its colours and its attributes.
#include <array>
#include <cstdint>
#include <optional>

namespace remote {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// Default (the palette's foreground or background), Indexed(n) for n in 0..255 (0-7 normal,
// 8-15 bright, then the 6x6x6 cube and the grey ramp), or a 24-bit colour.
class CellColor {
public:
    constexpr CellColor() = default;
    static constexpr CellColor default_color() { return CellColor(); }
    static constexpr CellColor indexed(std::uint8_t index) { return CellColor(kIndexed | index); }
    static constexpr CellColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return CellColor(kRgb | (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b);
    }

    constexpr bool is_default() const { return code_ == 0; }
    constexpr std::optional<std::uint8_t> index() const {
        if ((code_ & kKind) != kIndexed) return std::nullopt;
        return static_cast<std::uint8_t>(code_);
    }
    constexpr std::optional<Rgb> rgb_value() const {
        if ((code_ & kKind) != kRgb) return std::nullopt;
        return Rgb{static_cast<std::uint8_t>(code_ >> 16), static_cast<std::uint8_t>(code_ >> 8),
                   static_cast<std::uint8_t>(code_)};
    }

    friend constexpr bool operator==(CellColor, CellColor) = default;

private:
    static constexpr std::uint32_t kKind = 0xFF000000u;
    static constexpr std::uint32_t kIndexed = 0x01000000u;
    static constexpr std::uint32_t kRgb = 0x02000000u;
    explicit constexpr CellColor(std::uint32_t code) : code_(code) {}
    std::uint32_t code_ = 0;
};

// Attribute bits of a cell.
namespace cell_attr {
inline constexpr std::uint16_t kBold = 1 << 0;
inline constexpr std::uint16_t kFaint = 1 << 1;
inline constexpr std::uint16_t kItalic = 1 << 2;
inline constexpr std::uint16_t kUnderline = 1 << 3;
inline constexpr std::uint16_t kBlink = 1 << 4;
inline constexpr std::uint16_t kInverse = 1 << 5;
inline constexpr std::uint16_t kInvisible = 1 << 6;
inline constexpr std::uint16_t kStrike = 1 << 7;
}  // namespace cell_attr

// What printing gives a cell besides its character: the pen.
struct CellStyle {
    CellColor fg;
    CellColor bg;
    std::uint16_t attrs = 0;
    constexpr bool has(std::uint16_t attr) const { return (attrs & attr) != 0; }
    friend constexpr bool operator==(const CellStyle&, const CellStyle&) = default;
};

// More combining marks on one cell are dropped.
inline constexpr std::size_t kMaxCombiningMarks = 2;

struct TerminalCell {
    char32_t ch = U' ';
    std::array<char32_t, kMaxCombiningMarks> marks{};  // 0 ends the list
    CellStyle style;
    // 1 for a narrow character, 2 for the first cell of a wide one, 0 for its second cell.
    std::uint8_t width = 1;

    constexpr bool has(std::uint16_t attr) const { return style.has(attr); }
    friend constexpr bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// A blank cell with the default colours, as a new screen holds.
inline constexpr TerminalCell kBlankCell{};

}  // namespace remote
