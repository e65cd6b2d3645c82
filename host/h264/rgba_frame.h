#pragma once
// One decoded picture: tightly packed RGBA rows, top to bottom, 4 bytes per pixel.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host {

class RgbaFramePool;

// Gives a picture's pixels back to the pool they came from when their last holder lets go, on
// whichever thread that is; frees them when the pool is gone.
struct RgbaPixelsRelease {
    std::weak_ptr<RgbaFramePool> pool;
    std::size_t bytes = 0;
    void operator()(std::uint8_t* pixels) const;
};
using RgbaPixels = std::unique_ptr<std::uint8_t[], RgbaPixelsRelease>;

struct RgbaFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Left uninitialised on allocation: the conversion writes every byte, and zeroing a
    // full-HD frame first would cost a visible share of the decode time.
    RgbaPixels pixels;

    std::size_t size_bytes() const { return std::size_t{width} * height * 4; }
    std::span<const std::uint8_t> bytes() const { return {pixels.get(), size_bytes()}; }
    std::span<std::uint8_t> bytes() { return {pixels.get(), size_bytes()}; }
};

}  // namespace host
