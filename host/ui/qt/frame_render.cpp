#include "host/ui/qt/frame_render.h"

#include <cmath>

#include "host/ui/qt/qt_scene.h"
#include "host/ui/qt/qt_text_renderer.h"
#include "host/ui/qt/retained_images.h"
#include "host/ui/widgets/tokens.h"

namespace host {

Color window_background() {
    return ColorTokens::dark().background;
}

void render_frame(QPainter& painter, WindowClient& client, double width, double height, double scale) {
    const Color bg = window_background();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, width, height), QColor(bg.r, bg.g, bg.b));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    QtScene scene(painter);
    QtTextRenderer text(scale);
    client.draw(scene, text);
    if (!scene.drew_retained()) drop_retained_images();
}

QImage render_to_image(WindowClient& client, int width, int height, double scale) {
    const int device_width = static_cast<int>(std::lround(width * scale));
    const int device_height = static_cast<int>(std::lround(height * scale));
    QImage image(device_width, device_height, QImage::Format_RGB32);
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
