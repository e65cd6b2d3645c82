#pragma once
// Images of retained drawings kept between frames, least recently used first out, bounded by
// their total size. Shared by the scenes of the process.
#include <QImage>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

// The most any window may keep, however large it is.
inline constexpr std::size_t kRetainedImageBytes = 64u << 20;

// What a window of this many device pixels keeps: about three screens of drawings, so a
// scrolled list finds its rows again without the store outgrowing the window.
std::size_t retained_image_budget(double device_pixels);

// The image kept under `key`, if any; finding it makes it the most recently used.
std::optional<QImage> find_retained_image(std::string_view key);
// Keeps `image` under `key`, dropping the least recently used images beyond `budget` bytes
// (at most kRetainedImageBytes). An image larger than the whole budget is not kept.
void keep_retained_image(std::string key, QImage image, std::size_t budget);

// Lets go of every kept image but those under `keys`, and gives the freed memory back to the
// system: for a frame that shows little that is retained (a session over the list), whose
// screen would otherwise keep the list's rows resident for as long as it lasts.
void keep_only_retained_images(std::span<const std::string> keys);

// Bytes held at the moment; for tests of the bound.
std::size_t retained_image_bytes();

}  // namespace host
