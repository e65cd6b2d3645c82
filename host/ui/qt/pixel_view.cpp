#include "host/ui/qt/pixel_view.h"

namespace host {

QImage pixel_view(const PixelBuffer& pixels) {
    if (!pixels.consistent()) return {};
    // Given const data, QImage reads it in place and copies only if written to.
    return QImage(pixels.bytes.get(), pixels.width, pixels.height, static_cast<qsizetype>(pixels.stride),
                  pixels.format == PixelFormat::Rgba8888 ? QImage::Format_RGBA8888 : QImage::Format_RGB32);
}

}  // namespace host
