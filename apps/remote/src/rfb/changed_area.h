#pragma once
// Where pictures differ: a few rectangles of pixels, merged into the one that bounds them all
// when there are too many, or the whole picture (a new size, the first picture).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace remote {

// Columns [x0, x1) of rows [y0, y1).
struct PixelArea {
    std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const PixelArea&) const = default;
};

// The smallest area holding both.
PixelArea bounding_area(const PixelArea& a, const PixelArea& b);

class ChangedArea {
public:
    // More areas than this are merged into the one that bounds them all.
    static constexpr std::size_t kMaxAreas = 32;

    static ChangedArea everywhere();

    void add(const PixelArea& area);
    void add(const ChangedArea& other);
    void add_everywhere();
    void clear();

    bool whole() const { return whole_; }
    bool empty() const { return !whole_ && count_ == 0; }
    // Meaningless when whole().
    std::span<const PixelArea> areas() const { return {areas_.data(), count_}; }

private:
    std::array<PixelArea, kMaxAreas> areas_{};
    std::size_t count_ = 0;
    bool whole_ = false;
};

}  // namespace remote
