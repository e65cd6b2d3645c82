#pragma once
// Images of retained drawings kept between frames, least recently used first out, bounded by
// their total size. Shared by the scenes of the process.
#include <QImage>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace host {

inline constexpr std::size_t kRetainedImageBytes = 32u << 20;

// The image kept under `key`, if any; finding it makes it the most recently used.
std::optional<QImage> find_retained_image(std::string_view key);
// Keeps `image` under `key`, dropping the least recently used images beyond the bound. An
// image larger than the whole bound is not kept.
void keep_retained_image(std::string key, QImage image);

// Bytes held at the moment; for tests of the bound.
std::size_t retained_image_bytes();

}  // namespace host
