#pragma once
// The drawing surface the application paints into, in logical pixels. Implemented over
// QPainter for windows and headless frames, and by RecordingScene for tests.
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/ui/color.h"
#include "host/ui/geometry.h"
#include "host/ui/pixel_buffer.h"

namespace host {

enum class FontFace { Sans, Mono };

// Weight codes of the text renderer.
inline constexpr int kWeightRegular = 0;
inline constexpr int kWeightMedium = 1;
inline constexpr int kWeightSemibold = 2;
inline constexpr int kWeightBold = 3;

// One line of text. Its origin, (0, 0) before `transform`, is the top-left corner of the line
// box (not the baseline); the line box is the font's ascent plus descent tall.
struct TextRun {
    std::string text;  // UTF-8, one line
    FontFace face = FontFace::Sans;
    double size = 14;  // font pixel size, logical
    int weight = kWeightRegular;
    Color color;
    Transform transform;
    bool operator==(const TextRun&) const = default;
};

// Appends `value` to the key of a retained drawing, exactly and cheaply.
inline void append_key(std::string& key, double value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

// Appends a text to such a key with its length, so no two lists of texts give the same key.
inline void append_key(std::string& key, std::string_view text) {
    append_key(key, static_cast<double>(text.size()));
    key += text;
}

class Scene {
public:
    virtual ~Scene() = default;

    virtual void fill_rect(const Rect& rect, Color color) = 0;
    virtual void fill_rounded_rect(const Rect& rect, double radius, Color color) = 0;
    // A line of `width` centred on the rectangle's edge; radius 0 gives square corners.
    virtual void stroke_rounded_rect(const Rect& rect, double radius, double width, Color color) = 0;
    virtual void stroke_line(Point from, Point to, double width, Color color) = 0;
    virtual void fill_polygon(std::span<const Point> points, Color color) = 0;

    // Everything drawn until the matching pop_layer is clipped to `clip` (rounded by
    // `radius`, inside any enclosing clip) and has its alpha multiplied by `opacity`.
    // Opacity applies per drawing, not to the layer as a composited whole.
    virtual void push_layer(const Rect& clip, double opacity, double radius = 0) = 0;
    virtual void pop_layer() = 0;

    // Draws the whole image stretched into `dest`, reading the shared pixels in place.
    // A buffer that is not consistent() is skipped.
    virtual void draw_image(const SharedPixels& image, const Rect& dest) = 0;

    // Text is laid out by a TextRenderer, which hands finished runs to the scene.
    virtual void draw_text(const TextRun& run) = 0;

    // Draws what `paint` draws, which must stay inside `rect` over the opaque `backdrop` that
    // lies beneath it. A scene may keep the result and show it again, without calling
    // `paint`, where the same `key` is drawn at the same size; so the key must name everything
    // the drawing shows. Scenes that keep nothing just call `paint`.
    virtual void draw_retained(std::string_view key, const Rect& rect, Color backdrop,
                               const std::function<void(Scene&)>& paint) {
        (void)key;
        (void)rect;
        (void)backdrop;
        paint(*this);
    }
};

}  // namespace host
