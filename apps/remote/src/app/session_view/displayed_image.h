#pragma once
// The remote image the session view draws, made from a VNC framebuffer without copying it.
#include <cstdint>

#include "host/ui/pixel_buffer.h"
#include "rfb/cursor.h"
#include "rfb/framebuffer.h"

namespace remote {

// A view of the framebuffer's shared pixels (bytes B, G, R, 255, rows packed); its identity is
// `image_id` with the framebuffer's generation. The framebuffer never writes pixels it has published.
host::SharedPixels framebuffer_image(const Framebuffer& framebuffer, std::uint64_t image_id);
// A remote pointer shape as an image; null for an empty shape.
host::SharedPixels cursor_image(const CursorImage& cursor, std::uint64_t image_id);

}  // namespace remote
