/*
 * Paints one frame of a WindowClient. The window is first cleared to the dark background, then the
 * client draws through a QtScene and a QtTextRenderer, and afterwards the retained-image cache is
 * trimmed according to how much of the frame those images covered. render_to_image lays the client
 * out first and paints into an opaque RGB32 image of the device size, and write_png saves such an
 * image as PNG.
 */
#include "host/ui/qt/frame_render.h"

#include <cmath>

#include "host/ui/qt/qt_scene.h"
#include "host/ui/qt/qt_text_renderer.h"
#include "host/ui/qt/retained_images.h"
#include "host/ui/widgets/tokens.h"

namespace host {
namespace {

// A fraction of the frame's area in device pixels.
constexpr double kMostlyRetained = 0.25;

}  // namespace

Color window_background() {
    return ColorTokens::dark().background;
}

void render_frame(QPainter& painter, WindowClient& client, double width, double height, double scale) {
    const Color bg = window_background();
    // Source mode writes the colour as it is, replacing whatever pixels are there. SourceOver is
    // restored so the client's drawing blends normally.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, width, height), QColor(bg.r, bg.g, bg.b));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QtScene scene(painter);
    QtTextRenderer text(scale);
    client.draw(scene, text);
    // A frame mostly retained (the list) keeps what it may scroll back to; one that is not (a
    // session) keeps only what it showed.
    const double device_area = width * height * scale * scale;
    // Worked example: 800×600 logical at scale 2 gives a device area of 1,920,000. If less than
    // 480,000 of that was retained, the cache keeps only the keys drawn in this frame.
    if (scene.retained_area() < kMostlyRetained * device_area) keep_only_retained_images(scene.retained_keys());
}

QImage render_to_image(WindowClient& client, int width, int height, double scale) {
    const int device_width = static_cast<int>(std::lround(width * scale));
    const int device_height = static_cast<int>(std::lround(height * scale));
    QImage image(device_width, device_height, QImage::Format_RGB32);
    // The device pixel ratio lets the painter work in logical pixels while the image holds device
    // pixels.
    image.setDevicePixelRatio(scale);
    client.layout(Rect{0, 0, static_cast<double>(width), static_cast<double>(height)}, scale);
    QPainter painter(&image);
    render_frame(painter, client, width, height, scale);
    return image;
}

base::Status write_png(const QImage& image, const std::string& path) {
    if (image.isNull()) return base::fail("screenshot: there is no frame to write");
    if (!image.save(QString::fromStdString(path), "PNG"))
        return base::fail("screenshot: could not write a PNG to " + path);
    return {};
}

}  // namespace host
