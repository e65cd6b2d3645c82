#pragma once
// A Scene for tests: keeps every drawing call with its geometry and the clip and opacity in
// force when it was made, so tests can assert what was drawn, where, and clipped how.
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "host/ui/scene.h"

namespace host {

struct FillRect {
    Rect rect;
    Color color;
};
struct FillRoundedRect {
    Rect rect;
    double radius;
    Color color;
};
struct StrokeRoundedRect {
    Rect rect;
    double radius;
    double width;
    Color color;
};
struct StrokeLine {
    Point from;
    Point to;
    double width;
    Color color;
};
struct FillPolygon {
    std::vector<Point> points;
    Color color;
};
struct DrawImage {
    SharedPixels image;
    Rect dest;
};
struct DrawText {
    TextRun run;
};
struct PushLayer {
    Rect clip;
    double opacity;
    double radius;
};
struct PopLayer {};

using DrawCall = std::variant<FillRect, FillRoundedRect, StrokeRoundedRect, StrokeLine, FillPolygon, DrawImage,
                              DrawText, PushLayer, PopLayer>;

struct RecordedCall {
    DrawCall call;
    std::optional<Rect> clip;  // intersection of the open layers' clips; none when no layer
    double opacity = 1.0;      // product of the open layers' opacities
    int depth = 0;             // open layers
};

class RecordingScene final : public Scene {
public:
    void fill_rect(const Rect& rect, Color color) override;
    void fill_rounded_rect(const Rect& rect, double radius, Color color) override;
    void stroke_rounded_rect(const Rect& rect, double radius, double width, Color color) override;
    void stroke_line(Point from, Point to, double width, Color color) override;
    void fill_polygon(std::span<const Point> points, Color color) override;
    void push_layer(const Rect& clip, double opacity, double radius = 0) override;
    void pop_layer() override;
    void draw_image(const SharedPixels& image, const Rect& dest) override;
    void draw_text(const TextRun& run) override;

    const std::vector<RecordedCall>& calls() const { return calls_; }
    // Every call holding a T, in drawing order.
    template <class T>
    std::vector<const RecordedCall*> all() const {
        std::vector<const RecordedCall*> found;
        for (const auto& c : calls_)
            if (std::holds_alternative<T>(c.call)) found.push_back(&c);
        return found;
    }
    // The first text run whose text equals `text`, or null.
    const RecordedCall* find_text(std::string_view text) const;
    // Layers pushed and not yet popped; an unbalanced pop is counted in unbalanced_pops().
    int open_layers() const { return static_cast<int>(layers_.size()); }
    int unbalanced_pops() const { return unbalanced_pops_; }
    void clear();

private:
    struct Layer {
        std::optional<Rect> clip;
        double opacity;
    };
    void record(DrawCall call);

    std::vector<RecordedCall> calls_;
    std::vector<Layer> layers_;
    int unbalanced_pops_ = 0;
};

}  // namespace host
