/*
 * Records each Scene call as a RecordedCall carrying the clip, opacity and depth of the layers
 * open when the call was made. layers_ holds each open layer's clip and opacity already combined
 * with its outer layers, so record reads only the innermost entry. push_layer records its call
 * before opening the layer, and pop_layer closes the layer before recording, so PushLayer and
 * PopLayer entries carry the state outside their own layer.
 */
#include "host/ui/recording_scene.h"

namespace host {

void RecordingScene::record(DrawCall call) {
    // Depth is the count of layers open now. With no layer open, the clip stays empty and the
    // opacity stays 1.
    RecordedCall recorded{std::move(call), std::nullopt, 1.0, open_layers()};
    if (!layers_.empty()) {
        recorded.clip = layers_.back().clip;
        recorded.opacity = layers_.back().opacity;
    }
    calls_.push_back(std::move(recorded));
}

void RecordingScene::fill_rect(const Rect& rect, Color color) {
    record(FillRect{rect, color});
}

void RecordingScene::fill_rounded_rect(const Rect& rect, double radius, Color color) {
    record(FillRoundedRect{rect, radius, color});
}

void RecordingScene::stroke_rounded_rect(const Rect& rect, double radius, double width, Color color) {
    record(StrokeRoundedRect{rect, radius, width, color});
}

void RecordingScene::stroke_line(Point from, Point to, double width, Color color) {
    record(StrokeLine{from, to, width, color});
}

void RecordingScene::fill_polygon(std::span<const Point> points, Color color) {
    record(FillPolygon{{points.begin(), points.end()}, color});
}

void RecordingScene::push_layer(const Rect& clip, double opacity, double radius) {
    record(PushLayer{clip, opacity, radius});
    Layer layer{clip, opacity};
    if (!layers_.empty()) {
        const Layer& outer = layers_.back();
        // For example, an outer layer (0,0)-(100,100) at 0.5 with an inner layer (50,50)-(150,150)
        // at 0.5 gives (50,50)-(100,100) at 0.25.
        layer.clip = outer.clip ? outer.clip->intersected(clip) : clip;
        layer.opacity *= outer.opacity;
    }
    layers_.push_back(layer);
}

void RecordingScene::pop_layer() {
    // A pop with nothing open is only counted and not recorded, so calls_ holds matched pushes and
    // pops.
    if (layers_.empty()) {
        ++unbalanced_pops_;
        return;
    }
    layers_.pop_back();
    record(PopLayer{});
}

void RecordingScene::draw_image(const SharedPixels& image, const Rect& dest) {
    record(DrawImage{image, dest});
}

void RecordingScene::draw_text(const TextRun& run) {
    record(DrawText{run});
}

const RecordedCall* RecordingScene::find_text(std::string_view text) const {
    for (const auto& c : calls_)
        if (const auto* t = std::get_if<DrawText>(&c.call); t && t->run.text == text) return &c;
    return nullptr;
}

// Also forgets open layers and the unbalanced count, so one scene can record a fresh frame.
void RecordingScene::clear() {
    calls_.clear();
    layers_.clear();
    unbalanced_pops_ = 0;
}

}  // namespace host
