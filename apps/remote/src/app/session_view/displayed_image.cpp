/*
 * Turns remote pixels into host images. A framebuffer becomes a Bgrx image that shares the
 * framebuffer's bytes and carries its generation. A pointer shape becomes an Rgba image that owns
 * its bytes.
 */
#include "app/session_view/displayed_image.h"

#include <memory>

namespace remote {

host::SharedPixels framebuffer_image(const Framebuffer& framebuffer, std::uint64_t image_id) {
    auto image = std::make_shared<host::PixelBuffer>();
    image->width = framebuffer.width();
    image->height = framebuffer.height();
    image->stride = std::size_t{framebuffer.width()} * 4;
    image->format = host::PixelFormat::Bgrx8888;
    image->id = image_id;
    image->generation = framebuffer.generation();
    image->share_bytes(framebuffer.pixels());
    return image;
}

host::SharedPixels cursor_image(const CursorImage& cursor, std::uint64_t image_id) {
    // An empty shape gives no image.
    if (cursor.empty()) return nullptr;
    auto image = std::make_shared<host::PixelBuffer>();
    image->width = cursor.width;
    image->height = cursor.height;
    image->stride = std::size_t{cursor.width} * 4;
    image->format = host::PixelFormat::Rgba8888;
    image->id = image_id;
    image->own_bytes(cursor.rgba);
    return image;
}

}  // namespace remote
