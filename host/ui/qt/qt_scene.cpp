/*
 * Implements the Scene drawing calls on a borrowed QPainter. Each call sets the pen, brush or clip
 * it needs. Layers nest through painter save and restore, and the depth is counted so the
 * destructor can unwind whatever is left. Retained drawings are painted once into an opaque image,
 * keyed by their exact device placement, and that image is fetched again from the process-wide
 * store on later frames.
 */
#include "host/ui/qt/qt_scene.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <string>
#include <utility>

#include "host/ui/qt/pixel_view.h"
#include "host/ui/qt/qt_text_renderer.h"
#include "host/ui/qt/retained_images.h"
#include "host/ui/qt/text_layout_cache.h"

namespace host {
namespace {

QColor qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}
QRectF qrect(const Rect& r) {
    return QRectF(r.x0, r.y0, r.width(), r.height());
}

}  // namespace

// This save is matched only by the restore in the destructor, which leaves the caller's painter as
// it was handed in.
QtScene::QtScene(QPainter& painter) : painter_(painter) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

QtScene::~QtScene() {
    while (depth_ > 0) pop_layer();
    painter_.restore();
}

void QtScene::fill_rect(const Rect& rect, Color color) {
    // Drawing is source-over: nothing transparent shows.
    if (rect.empty() || color.a == 0) return;
    painter_.fillRect(qrect(rect), qcolor(color));
}

void QtScene::fill_rounded_rect(const Rect& rect, double radius, Color color) {
    if (rect.empty() || color.a == 0) return;
    // The pen and brush stay set after this call; every shape call sets its own before drawing.
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qcolor(color));
    painter_.drawRoundedRect(qrect(rect), radius, radius);
}

void QtScene::stroke_rounded_rect(const Rect& rect, double radius, double width, Color color) {
    painter_.setPen(QPen(qcolor(color), width));
    painter_.setBrush(Qt::NoBrush);
    // A radius of zero or below draws a plain rectangle.
    if (radius > 0)
        painter_.drawRoundedRect(qrect(rect), radius, radius);
    else
        painter_.drawRect(qrect(rect));
}

void QtScene::stroke_line(Point from, Point to, double width, Color color) {
    painter_.setPen(QPen(qcolor(color), width, Qt::SolidLine, Qt::RoundCap));
    painter_.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void QtScene::fill_polygon(std::span<const Point> points, Color color) {
    QPolygonF polygon;
    for (const Point& p : points) polygon << QPointF(p.x, p.y);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(qcolor(color));
    painter_.drawPolygon(polygon);
}

void QtScene::push_layer(const Rect& clip, double opacity, double radius) {
    painter_.save();
    ++depth_;
    if (radius > 0) {
        QPainterPath path;
        path.addRoundedRect(qrect(clip), radius, radius);
        // Clips intersect with the current one, so nested layers only narrow.
        painter_.setClipPath(path, Qt::IntersectClip);
    } else {
        painter_.setClipRect(qrect(clip), Qt::IntersectClip);
    }
    // Opacity multiplies: a 0.5 layer inside another 0.5 layer draws at 0.25.
    painter_.setOpacity(painter_.opacity() * opacity);
}

void QtScene::pop_layer() {
    // An unmatched pop is ignored, so it can never undo the constructor's save.
    if (depth_ == 0) return;
    --depth_;
    painter_.restore();
}

void QtScene::draw_image(const SharedPixels& image, const Rect& dest) {
    if (!image || !image->consistent() || dest.empty()) return;
    const QImage view = pixel_view(*image);
    const QRectF target = qrect(dest);
    // Smooth sampling is used only when the logical destination differs from the image's pixel
    // size; a 1:1 draw samples nearest.
    const bool scaled = target.width() != image->width || target.height() != image->height;
    painter_.save();
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, scaled);
    painter_.drawImage(target, view, QRectF(0, 0, image->width, image->height));
    painter_.restore();
}

void QtScene::draw_text(const TextRun& run) {
    // This is the same cached layout that QtTextRenderer::measure uses, so drawn text matches its
    // measured metrics.
    const LaidOutLine line = laid_out_line(run.text, run.face, run.size, run.weight);
    painter_.save();
    const Transform& t = run.transform;
    // The run's transform is combined with the painter's current transform rather than replacing
    // it.
    painter_.setTransform(QTransform(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy), true);
    // The font is set to a whole pixel size, and the factor scales it back to the requested size,
    // so 13.4 becomes a 13 px font scaled by about 1.031.
    if (line.factor != 1.0) painter_.scale(line.factor, line.factor);
    painter_.setFont(line.font);
    painter_.setPen(qcolor(run.color));
    // The line box's top is the origin, as drawStaticText places it.
    painter_.drawStaticText(QPointF(0, 0), line.text);
    painter_.restore();
}

void QtScene::draw_retained(std::string_view key, const Rect& rect, Color backdrop,
                            const std::function<void(Scene&)>& paint) {
    const QTransform device = painter_.deviceTransform();
    // Under rotation, shear or partial opacity, a kept opaque image would not match direct
    // drawing, so those cases paint directly.
    if (rect.empty() || device.type() > QTransform::TxScale || painter_.opacity() != 1.0) {
        paint(*this);
        return;
    }
    const QRectF mapped = device.mapRect(qrect(rect));
    // The bounds are snapped outward to whole device pixels: a left edge of 10.3 and a right edge
    // of 50.6 give x0 10 and a width of 41.
    const double x0 = std::floor(mapped.left());
    const double y0 = std::floor(mapped.top());
    const double device_width = std::ceil(mapped.right()) - x0;
    const double device_height = std::ceil(mapped.bottom()) - y0;
    const QPaintDevice* target = painter_.device();
    const double target_ratio = target->devicePixelRatio();
    // The budget is set by the target's device pixels, i.e. its logical size times the pixel ratio
    // squared.
    const std::size_t budget = retained_image_budget(target->width() * target->height() * target_ratio * target_ratio);
    // What could never be kept is not drawn into an image first.
    if (device_width * device_height * 4 > static_cast<double>(budget)) {
        paint(*this);
        return;
    }
    const int width = static_cast<int>(device_width);
    const int height = static_cast<int>(device_height);
    // Where it starts inside its first pixel, to 1/256 of a pixel: places that differ only
    // by rounding share the image.
    std::string placed(key);
    placed += '|';
    // A fractional left edge of 0.3 gives round(76.8), or 77; the scale factors and the size also
    // go into the key.
    for (double v : {std::round((mapped.left() - x0) * 256), std::round((mapped.top() - y0) * 256), device.m11(),
                     device.m22(), static_cast<double>(width), static_cast<double>(height)})
        append_key(placed, v);
    // The key ends with the backdrop's RGB bytes, so the same drawing on another background gets
    // its own image.
    placed += {static_cast<char>(backdrop.r), static_cast<char>(backdrop.g), static_cast<char>(backdrop.b)};

    std::optional<QImage> image = find_retained_image(placed);
    if (!image) {
        // The image is opaque and pre-filled with the backdrop, which is why alpha never needs to
        // be kept.
        QImage fresh(width, height, QImage::Format_RGB32);
        fresh.fill(QColor(backdrop.r, backdrop.g, backdrop.b));
        {
            // The inner scope ends the offscreen painter before the image is stored. The
            // translation puts the drawing at the same fractional position inside the image as on
            // the device.
            QPainter offscreen(&fresh);
            offscreen.setTransform(device * QTransform::fromTranslate(-x0, -y0));
            QtScene inner(offscreen);
            paint(inner);
        }
        keep_retained_image(placed, fresh, budget);
        image = std::move(fresh);
    }
    // These keys can later be passed to keep_only_retained_images to hold on to just what this
    // frame showed.
    retained_keys_.push_back(std::move(placed));
    retained_area_ += device_width * device_height;
    // Whole device pixels, so the image is copied, not resampled.
    painter_.save();
    // With the world transform at identity, dividing by the pixel ratio gives the device position:
    // x0 of 20 at ratio 2 is drawn at 10.
    painter_.setWorldTransform(QTransform());
    painter_.drawImage(QRectF(x0 / target_ratio, y0 / target_ratio, width / target_ratio, height / target_ratio),
                       *image);
    painter_.restore();
}

}  // namespace host
