#pragma once
// The scene over a QPainter: windows and headless frames draw through the same code.
#include <QPainter>
#include <string>
#include <vector>

#include "host/ui/scene.h"

namespace host {

class QtScene final : public Scene {
public:
    // Antialiasing is switched on; the painter's state is restored by the destructor.
    explicit QtScene(QPainter& painter);
    ~QtScene() override;
    QtScene(const QtScene&) = delete;
    QtScene& operator=(const QtScene&) = delete;

    void fill_rect(const Rect& rect, Color color) override;
    void fill_rounded_rect(const Rect& rect, double radius, Color color) override;
    void stroke_rounded_rect(const Rect& rect, double radius, double width, Color color) override;
    void stroke_line(Point from, Point to, double width, Color color) override;
    void fill_polygon(std::span<const Point> points, Color color) override;
    void push_layer(const Rect& clip, double opacity, double radius = 0) override;
    void pop_layer() override;
    void draw_image(const SharedPixels& image, const Rect& dest) override;
    void draw_text(const TextRun& run) override;
    // Kept as an opaque image per key and device placement (whole size and the fraction of a
    // pixel where it starts), so a kept image equals drawing afresh. Drawn afresh under a
    // transform that rotates or shears and under reduced opacity.
    void draw_retained(std::string_view key, const Rect& rect, Color backdrop,
                       const std::function<void(Scene&)>& paint) override;

    // The keys of the kept images this scene showed, and the device pixels they covered.
    const std::vector<std::string>& retained_keys() const { return retained_keys_; }
    double retained_area() const { return retained_area_; }

private:
    QPainter& painter_;
    int depth_ = 0;
    std::vector<std::string> retained_keys_;
    double retained_area_ = 0;
};

}  // namespace host
