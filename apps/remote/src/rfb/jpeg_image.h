#pragma once
// JPEG images decoded into the framebuffer, for the encodings that carry them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/result.h"
#include "rfb/framebuffer.h"

namespace remote {

// Decodes `size` bytes of JPEG, which must be exactly `width` x `height`, into the part of
// `framebuffer` (already unique) it covers at x, y. `row` is working memory for one row.
Status paint_jpeg(const std::uint8_t* data, std::size_t size, Framebuffer& framebuffer, std::uint16_t x,
                  std::uint16_t y, std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t>& row);

}  // namespace remote
