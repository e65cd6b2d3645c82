// What the Qt scene keeps between frames (laid-out text lines, retained drawings) must look
// exactly like drawing afresh, and must be bounded.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <functional>
#include <string>

#include "host/tests/ui/qt_app.h"
#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/qt_scene.h"
#include "host/ui/qt/qt_text_renderer.h"
#include "host/ui/qt/retained_images.h"
#include "host/ui/qt/text_layout_cache.h"
#include "host/ui/widgets/surfaces.h"

namespace host {
namespace {

// Each test needs the shared application on the offscreen platform, because Qt fonts and painting
// need an application object and offscreen needs no display.
class KeptDrawing : public ::testing::Test {
protected:
    void SetUp() override { testing::qt_app("offscreen"); }
};

// A frame of `width` × `height` logical pixels at `scale`, cleared to the window background.
QImage frame(double scale, const std::function<void(Scene&, const TextRenderer&)>& paint, int width = 160,
             int height = 90) {
    // The backing image is in device pixels (logical size times scale, truncated), and
    // setDevicePixelRatio lets the painter keep using logical coordinates. For example, scale 2
    // with the default 160×90 gives a 320×180 image.
    QImage image(static_cast<int>(width * scale), static_cast<int>(height * scale), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    const Color bg = window_background();
    image.fill(QColor(bg.r, bg.g, bg.b));
    QPainter painter(&image);
    // The scene and text renderer are new for every frame, so anything reused between frames must
    // outlive them.
    QtScene scene(painter);
    const QtTextRenderer text(scale);
    paint(scene, text);
    return image;
}

// A card with a label and a ring, the kind of drawing rows are made of.
void card(Scene& scene, const TextRenderer& text, const Rect& r) {
    draw_card(scene, r, ColorTokens::dark(), {.highlighted = true});
    draw_outline(scene, Rect::from_size(r.x0 + 8, r.y0 + 8, 10, 10), 5, rgb(220, 60, 60), 1.6);
    text.draw_at(scene, "Machine 7 · lab", {r.x0 + 24, r.y0 + 6}, 13, rgb(240, 240, 240), kWeightSemibold);
}

TEST_F(KeptDrawing, ARetainedDrawingLooksLikeDrawingAfreshWhereverItIsShownAgain) {
    const Color bg = window_background();
    int painted = 0;
    for (double scale : {1.0, 2.0}) {
        // Both rectangles start at x 10.25 and share the .5 fraction of y0, so the second place is
        // 33 whole pixels below the first at scale 1 and 66 at scale 2.
        for (const Rect& r : {Rect{10.25, 7.5, 150.25, 47.5}, Rect{10.25, 40.5, 150.25, 80.5}}) {
            SCOPED_TRACE(std::to_string(scale) + " at " + std::to_string(r.y0));
            const QImage direct = frame(scale, [&](Scene& s, const TextRenderer& t) { card(s, t, r); });
            // The first round may paint into a kept image and the second must reuse it. Both must
            // match the direct drawing pixel for pixel.
            for (int round = 0; round < 2; ++round) {
                const QImage kept = frame(scale, [&](Scene& s, const TextRenderer& t) {
                    // draw_retained takes a key, the rectangle and the background it is drawn
                    // over. The callback paints only when nothing usable is kept for that key.
                    s.draw_retained("test.card", r, bg, [&](Scene& inner) {
                        ++painted;
                        card(inner, t, r);
                    });
                });
                EXPECT_EQ(kept, direct) << "round " << round;
            }
        }
    }
    // Drawn once per scale; the second place starts at the same fraction of a pixel.
    EXPECT_EQ(painted, 2);
}

TEST_F(KeptDrawing, AnotherKeySizeOrFractionDrawsAfresh) {
    const Color bg = window_background();
    int painted = 0;
    // Paints one frame at scale 1 with a retained card under `key` and counts how often the
    // callback really paints.
    auto show = [&](std::string_view key, const Rect& r) {
        (void)frame(1.0, [&](Scene& s, const TextRenderer& t) {
            s.draw_retained(key, r, bg, [&](Scene& inner) {
                ++painted;
                card(inner, t, r);
            });
        });
    };
    show("test.other", {10, 10, 100, 40});
    show("test.other", {30, 50, 120, 80});  // moved by whole pixels: kept
    EXPECT_EQ(painted, 1);
    show("test.other", {10, 10.5, 100, 40.5});  // another fraction of a pixel
    show("test.other", {10, 10, 110, 40});      // another size
    show("test.other2", {10, 10, 100, 40});     // another key
    // Each of the last three calls misses what is kept, so the count goes from 1 to 4.
    EXPECT_EQ(painted, 4);
}

TEST_F(KeptDrawing, UnderReducedOpacityOrBeyondTheBoundItIsDrawnAfreshEveryTime) {
    const Color bg = window_background();
    int painted = 0;
    const Rect r{10, 10, 100, 40};
    const Rect huge{0, 0, 4000, 4000};  // 64 MB as an image
    for (int round = 0; round < 2; ++round) {
        (void)frame(1.0, [&](Scene& s, const TextRenderer& t) {
            // Inside a layer at opacity 0.5 the drawing is painted directly and not kept, so it
            // repaints in both rounds.
            s.push_layer({0, 0, 160, 90}, 0.5);
            s.draw_retained("test.faded", r, bg, [&](Scene& inner) {
                ++painted;
                card(inner, t, r);
            });
            s.pop_layer();
            // A drawing this large is past the size bound and is also painted every round. Two
            // drawings over two rounds give 4.
            s.draw_retained("test.huge", huge, bg, [&](Scene& inner) {
                ++painted;
                card(inner, t, r);
            });
        });
    }
    EXPECT_EQ(painted, 4);
}

TEST_F(KeptDrawing, KeptImagesStayWithinTheirBudgetMostRecentFirst) {
    // 4 MB each: a 1280x800 window's budget holds a few, and the newest is always among them.
    const std::size_t budget = retained_image_budget(1280.0 * 800);
    EXPECT_GE(budget, 3u * 1280 * 800 * 4);
    // Each 1024×1024 image is 4 MB, so twenty of them overflow the budget and the oldest keys must
    // be dropped.
    const int side = 1024;
    for (int i = 0; i < 20; ++i) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(Qt::black);
        keep_retained_image("test.big:" + std::to_string(i), image, budget);
        // The bound is checked after every insert, so trimming happens while images are kept, not
        // later.
        EXPECT_LE(retained_image_bytes(), budget);
    }
    EXPECT_TRUE(find_retained_image("test.big:19").has_value());
    EXPECT_FALSE(find_retained_image("test.big:0").has_value());
    // A smaller window's budget trims the store at the next image kept.
    QImage small(16, 16, QImage::Format_RGB32);
    // 4u << 20 is 4 MB, less than the store holds now. Keeping this 1 KB image must therefore trim
    // older images while keeping the new one.
    keep_retained_image("test.small", small, 4u << 20);
    EXPECT_LE(retained_image_bytes(), 4u << 20);
    EXPECT_TRUE(find_retained_image("test.small").has_value());
    // However large the window, the store stays under its overall bound.
    EXPECT_EQ(retained_image_budget(1e9), kRetainedImageBytes);
    QImage huge(5000, 5000, QImage::Format_RGB32);
    // At 4 bytes per pixel, 5000×5000 is 100 MB, and an image larger than the whole bound is not
    // kept at all.
    keep_retained_image("test.huge", huge, kRetainedImageBytes);
    EXPECT_FALSE(find_retained_image("test.huge").has_value()) << "larger than the whole bound";
}

// Draws a small retained card, and over most of the window a large one while `large`: as the
// list (rows over the whole window) and a session (the navigation panel beside the picture).
class CardClient final : public WindowClient {
public:
    // Switches the second retained drawing on and off between frames.
    bool large = true;
    void layout(const Rect&, double) override {}
    // The small strip is retained on every frame. The large card is retained only while `large` is
    // set; otherwise a plain fill covers the same area.
    void draw(Scene& scene, TextRenderer& text) override {
        const Rect small{0, 0, 20, 90};
        scene.draw_retained("test.client.small", small, window_background(),
                            [&](Scene& inner) { inner.fill_rect(small, rgb(90, 20, 20)); });
        if (large) {
            const Rect r{20, 0, 160, 90};
            scene.draw_retained("test.client.large", r, window_background(),
                                [&](Scene& inner) { card(inner, text, r); });
        } else {
            scene.fill_rect(Rect{20, 0, 160, 90}, rgb(20, 20, 20));
        }
    }
    // The remaining hooks do nothing, so each frame depends on draw alone.
    bool input(const InputEvent&, double) override { return false; }
    AccessTree accessibility_tree() override { return {}; }
    bool invoke_control(std::string_view, AccessAction, const std::optional<std::string>&) override { return false; }
    bool wants_frames() override { return false; }
    bool needs_redraw() override { return false; }
};

TEST_F(KeptDrawing, AFrameMostlyWithoutRetainedDrawingsKeepsOnlyWhatItShowed) {
    CardClient client;
    const QImage both = render_to_image(client, 160, 90, 1.0);
    // (20 + 140) × 90 pixels × 4 bytes = 57,600 bytes for the two cards.
    const std::size_t small_and_large = (20u + 140u) * 90 * 4;
    EXPECT_GE(retained_image_bytes(), small_and_large) << "with what earlier frames kept";
    client.large = false;
    (void)render_to_image(client, 160, 90, 1.0);
    // A frame that did not show the large card leaves only what it showed, 20 × 90 × 4 = 7,200
    // bytes, dropping everything else, including images kept by earlier tests.
    EXPECT_EQ(retained_image_bytes(), 20u * 90 * 4) << "the small card alone";
    client.large = true;
    // The large card is painted again and the frame must equal the first one.
    EXPECT_EQ(render_to_image(client, 160, 90, 1.0), both) << "drawn again once it comes back";
    // Both cards are kept again, with nothing else left in the store.
    EXPECT_EQ(retained_image_bytes(), small_and_large);
}

TEST_F(KeptDrawing, KeptTextLinesMeasureAndDrawAsQtDoes) {
    const QtTextRenderer text;
    // The lines cover plain, punctuated, markup-like and non-ASCII text. The markup-like line must
    // come out as literal characters.
    for (const char* line : {"Machine 12", "admin@10.0.0.12:22 · lab", "<b>not markup</b>", "Ünïcödé ‹›"}) {
        SCOPED_TRACE(line);
        const ScaledFont f = qt_font(FontFace::Sans, 13, kWeightSemibold);
        const QFontMetricsF metrics(f.font);
        const QString s = QString::fromUtf8(line);
        // Measured twice, so the second call can come from the layout cache. Both results must
        // equal QFontMetricsF's exactly.
        for (int round = 0; round < 2; ++round) {
            const TextMetrics m = text.measure(line, 13, kWeightSemibold);
            EXPECT_DOUBLE_EQ(m.width, metrics.horizontalAdvance(s));
            EXPECT_DOUBLE_EQ(m.ascent, metrics.ascent());
        }
        const QImage kept = frame(1.0, [&](Scene& scene, const TextRenderer& t) {
            t.draw_at(scene, line, {5.5, 20}, 13, rgb(255, 255, 255), kWeightSemibold);
        });
        // The reference is drawn straight with QPainter, using the same font, hints and colour.
        // Its baseline sits at top plus ascent, because draw_at is given the top of the line.
        QImage direct = frame(1.0, [](Scene&, const TextRenderer&) {});
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            painter.setFont(f.font);
            painter.setPen(QColor(255, 255, 255));
            painter.drawText(QPointF(5.5, 20 + metrics.ascent()), s);
        }
        EXPECT_EQ(kept, direct);
    }
}

TEST_F(KeptDrawing, KeptTextLinesAreBounded) {
    const QtTextRenderer text;
    // Ten more distinct lines than the cache holds, so at least ten must be dropped.
    for (std::size_t i = 0; i < kTextLayoutCacheLines + 10; ++i) (void)text.measure("line " + std::to_string(i), 12);
    EXPECT_LE(text_layout_cache_size(), kTextLayoutCacheLines);
    // A line that may have been dropped still measures, laid out again if needed.
    EXPECT_GT(text.measure("line 1", 12).width, 0);
}

}  // namespace
}  // namespace host
