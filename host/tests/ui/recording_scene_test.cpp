/*
 * Checks RecordingScene, which keeps each drawing call together with the clip, opacity and layer
 * depth in force when it was made. It then uses recorded calls to check widget drawing: buttons,
 * toggle groups, edges and the terminal palette. Text is measured with FixedMetricsTextRenderer,
 * so label positions can be computed exactly.
 */
#include "host/ui/recording_scene.h"

#include <gtest/gtest.h>

#include "host/ui/text_renderer.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/terminal_palette.h"
#include "host/ui/widgets/toggle_group.h"

namespace host {
namespace {

TEST(RecordingScene, NestedLayersIntersectClipsAndMultiplyOpacity) {
    RecordingScene scene;
    scene.fill_rect({0, 0, 10, 10}, rgb(1, 2, 3));
    scene.push_layer({0, 0, 100, 50}, 0.5);
    // Inside both layers the clip is the intersection {20, 10, 100, 40}, and opacity is 0.5 × 0.5
    // = 0.25 at depth 2.
    scene.push_layer({20, 10, 200, 40}, 0.5);
    scene.fill_rect({30, 20, 40, 30}, rgb(4, 5, 6));
    scene.pop_layer();
    // After one pop, the outer layer's clip and opacity 0.5 apply again.
    scene.fill_rect({1, 1, 2, 2}, rgb(7, 8, 9));
    scene.pop_layer();
    scene.pop_layer();  // one too many

    const auto fills = scene.all<FillRect>();
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_FALSE(fills[0]->clip.has_value());
    EXPECT_EQ(fills[0]->opacity, 1.0);
    EXPECT_EQ(fills[1]->clip, (Rect{20, 10, 100, 40}));
    EXPECT_DOUBLE_EQ(fills[1]->opacity, 0.25);
    EXPECT_EQ(fills[1]->depth, 2);
    EXPECT_EQ(fills[2]->clip, (Rect{0, 0, 100, 50}));
    EXPECT_DOUBLE_EQ(fills[2]->opacity, 0.5);
    // The extra pop is counted instead of taking the depth below zero.
    EXPECT_EQ(scene.open_layers(), 0);
    EXPECT_EQ(scene.unbalanced_pops(), 1);
}

TEST(RecordingScene, DisjointClipsLeaveAnEmptyClip) {
    RecordingScene scene;
    scene.push_layer({0, 0, 10, 10}, 1);
    scene.push_layer({20, 20, 30, 30}, 1);
    scene.fill_rect({0, 0, 5, 5}, rgb(0, 0, 0));
    // {0,0,10,10} and {20,20,30,30} do not overlap, so the clip is present but empty, not absent.
    EXPECT_TRUE(scene.all<FillRect>()[0]->clip->empty());
}

TEST(RecordingScene, ImagesAreRecordedByReferenceAndTextWithItsPlacement) {
    auto pixels = std::make_shared<PixelBuffer>();
    pixels->width = pixels->height = 2;
    pixels->stride = 8;
    // 16 bytes is two rows of stride 8.
    auto owner = std::make_shared<const std::vector<std::uint8_t>>(16, 0xFF);
    pixels->share_bytes(owner);
    pixels->generation = 7;
    // The producer's bytes are viewed in place and kept alive by the image alone.
    EXPECT_EQ(pixels->data().data(), owner->data());
    owner.reset();
    EXPECT_TRUE(pixels->consistent());
    EXPECT_EQ(pixels->data()[15], 0xFF);
    RecordingScene scene;
    scene.draw_image(pixels, {10, 10, 110, 60});
    const auto* image = std::get_if<DrawImage>(&scene.all<DrawImage>().at(0)->call);
    // The call holds the same PixelBuffer pointer, with its generation of 7.
    EXPECT_EQ(image->image.get(), pixels.get());
    EXPECT_EQ(image->image->generation, 7u);

    FixedMetricsTextRenderer text;
    // The run keeps the transform, weight and face exactly as given.
    text.draw_text_weighted(scene, "ab  c", rgb(9, 9, 9), Transform::translate(16, 37), 14.0, kWeightBold,
                            FontFace::Mono);
    text.draw_text(scene, "", rgb(9, 9, 9), {}, 14.0);  // nothing to draw: not recorded
    const RecordedCall* run = scene.find_text("ab  c");
    ASSERT_NE(run, nullptr);
    const TextRun& r = std::get<DrawText>(run->call).run;
    EXPECT_EQ(r.transform, Transform::translate(16, 37));
    EXPECT_EQ(r.weight, kWeightBold);
    EXPECT_EQ(r.face, FontFace::Mono);
    // One run in all, since the empty string left no call.
    EXPECT_EQ(scene.all<DrawText>().size(), 1u);
}

TEST(Widgets, ButtonLabelIsCentredAndDisabledLooksFaded) {
    const ColorTokens tokens = ColorTokens::dark();
    FixedMetricsTextRenderer text;
    RecordingScene scene;
    const Rect rect{100, 20, 204, 58};
    draw_button(scene, text, rect, "Save", ButtonKind::Primary, {}, tokens);
    draw_button(scene, text, rect, "Save", ButtonKind::Primary, {.disabled = true}, tokens);

    const auto fills = scene.all<FillRoundedRect>();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(std::get<FillRoundedRect>(fills[0]->call).rect, rect);
    EXPECT_EQ(std::get<FillRoundedRect>(fills[0]->call).color, tokens.accent);
    // The disabled button's fill is translucent.
    EXPECT_LT(std::get<FillRoundedRect>(fills[1]->call).color.a, 255);

    const auto texts = scene.all<DrawText>();
    const TextRun& label = std::get<DrawText>(texts[0]->call).run;
    const TextMetrics m = text.measure("Save", 13, kWeightSemibold);
    // Centred: the label's top-left is x0 plus half the spare width and y0 plus half the spare
    // height, measured at size 13 semibold.
    EXPECT_DOUBLE_EQ(label.transform.dx, rect.x0 + (rect.width() - m.width) / 2);
    EXPECT_DOUBLE_EQ(label.transform.dy, rect.y0 + (rect.height() - m.height()) / 2);
    EXPECT_EQ(label.color, tokens.text_on_accent);
}

TEST(Widgets, ToggleGroupSplitsEvenlyAndMarksTheSelectedSegment) {
    const ColorTokens tokens = ColorTokens::dark();
    FixedMetricsTextRenderer text;
    RecordingScene scene;
    // Width 306 with a 3-pixel inset on each side: the segments run from 3 to 303, and index 1
    // (VNC) is selected.
    const auto segments = draw_toggle_group(scene, text, {0, 0, 306, 36}, {"SSH", "VNC", "Orvi device"}, 1, tokens);
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_DOUBLE_EQ(segments[0].x0, 3);
    EXPECT_DOUBLE_EQ(segments[2].x1, 303);
    EXPECT_DOUBLE_EQ(segments[1].x0, segments[0].x1);
    EXPECT_DOUBLE_EQ(segments[0].width(), segments[1].width());

    int accent_fills = 0;
    for (const auto* call : scene.all<FillRoundedRect>()) {
        const auto& fill = std::get<FillRoundedRect>(call->call);
        // The accent fill is drawn exactly once, on the selected segment's rectangle. The selected
        // label uses text_on_accent and the others plain text.
        if (fill.color == tokens.accent) {
            ++accent_fills;
            EXPECT_EQ(fill.rect, segments[1]);
        }
    }
    EXPECT_EQ(accent_fills, 1);
    EXPECT_EQ(std::get<DrawText>(scene.find_text("VNC")->call).run.color, tokens.text_on_accent);
    EXPECT_EQ(std::get<DrawText>(scene.find_text("SSH")->call).run.color, tokens.text);

    RecordingScene none;
    // With no selection, no fill uses the accent colour.
    draw_toggle_group(none, text, {0, 0, 306, 36}, {"SSH", "VNC"}, std::nullopt, tokens);
    for (const auto* call : none.all<FillRoundedRect>())
        EXPECT_NE(std::get<FillRoundedRect>(call->call).color, tokens.accent);
}

TEST(Widgets, EdgeStrokesSitInsideTheirRectangle) {
    RecordingScene scene;
    const Rect r{10, 20, 110, 68};
    // A bottom edge of default width is the last 1-pixel row inside r (67..68). A right edge of
    // width 2 covers x 108..110.
    draw_edge(scene, r, Edge::Bottom, rgb(1, 1, 1));
    draw_edge(scene, r, Edge::Right, rgb(1, 1, 1), 2);
    const auto fills = scene.all<FillRect>();
    EXPECT_EQ(std::get<FillRect>(fills[0]->call).rect, (Rect{10, 67, 110, 68}));
    EXPECT_EQ(std::get<FillRect>(fills[1]->call).rect, (Rect{108, 20, 110, 68}));
}

TEST(Widgets, TerminalPaletteClampsIndexes) {
    const TerminalPalette p = TerminalPalette::dark();
    // Indexes past 15 clamp to 15, and negative ones clamp to 0.
    EXPECT_EQ(p.color(12), p.indexed[12]);
    EXPECT_EQ(p.color(200), p.indexed[15]);
    EXPECT_EQ(p.color(-1), p.indexed[0]);
    EXPECT_NE(p.indexed[1], p.indexed[9]);  // bright differs from normal
    EXPECT_NE(p.foreground, p.background);
}

}  // namespace
}  // namespace host
