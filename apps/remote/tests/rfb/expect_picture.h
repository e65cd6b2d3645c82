#pragma once
// Compares a decoded framebuffer with the picture a test painted beside the bytes it sent,
// naming the first few pixels that differ.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "rfb/framebuffer.h"

namespace remote {

// `picture` has `width` and `pixels`, row after row.
template <class Picture>
void expect_picture(const Framebuffer& fb, const Picture& picture) {
    std::size_t differing = 0;
    for (std::uint16_t y = 0; y < fb.height(); ++y)
        for (std::uint16_t x = 0; x < fb.width(); ++x) {
            const std::uint32_t want = picture.pixels[std::size_t{y} * picture.width + x];
            if (fb.pixel_at(x, y) != want && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << fb.pixel_at(x, y) << " not "
                              << want;
        }
    EXPECT_EQ(differing, 0u);
}

}  // namespace remote
