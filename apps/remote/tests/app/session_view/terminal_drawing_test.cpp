/*
 * Checks how draw_terminal turns a TerminalScreen into recorded scene calls: a fill of the whole
 * surface, a clip layer, text runs that split where colour or weight changes, background and line
 * fills, and a cursor fill as the last fill before the layer is popped. The draw helper feeds
 * escape-coded output into an 80x24 screen, draws it with fixed text metrics and picks out the
 * first row's runs by their vertical offset. At 14 px the expected numbers are an 8.4 by 21 cell,
 * a 16 px inset and a 16.8 px high cursor. terminal_grid and a 28 px view check that these scale
 * with the font size.
 */
#include "app/session_view/terminal_drawing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ui/recording_scene.h"
#include "host/ui/widgets/terminal_palette.h"

namespace remote {
namespace {

using host::DrawText;
using host::FillRect;
using host::PopLayer;
using host::PushLayer;

const host::TerminalPalette kPalette = host::TerminalPalette::dark();
// Spans (100,50) to (900,650), so the grid's origin after the 16 px inset is (116,66), the origin
// the expectations below use.
constexpr host::Rect kSurface{100, 50, 900, 650};

struct Drawn {
    host::RecordingScene scene;
    std::vector<host::TextRun> row0;  // the first row's runs, in drawing order
};

// Only runs whose vertical offset equals the first row's go into row0; the runs of the other 23
// rows stay in the scene alone.
Drawn draw(const std::string& output, host::Rect surface = kSurface) {
    TerminalScreen screen(80, 24);
    screen.feed(output);
    Drawn drawn;
    host::FixedMetricsTextRenderer text;
    draw_terminal(drawn.scene, text, surface, screen);
    for (const auto* call : drawn.scene.all<DrawText>()) {
        const host::TextRun& run = std::get<DrawText>(call->call).run;
        // An exact double comparison holds here because row 0's offset is the inset alone, with no
        // multiple of the line height added.
        if (run.transform.dy == surface.y0 + 16.0) drawn.row0.push_back(run);
    }
    return drawn;
}

// Relies on the cursor being the last fill the scene recorded.
host::Rect cursor_of(const host::RecordingScene& scene) {
    return std::get<FillRect>(scene.all<FillRect>().back()->call).rect;
}

TEST(TerminalDrawing, BackgroundClipOneRunPerUniformRowAndCursor) {
    const Drawn d = draw("ab");
    const auto& calls = d.scene.calls();
    // At least the background fill, the clip layer and its pop.
    ASSERT_GE(calls.size(), 3u);
    const auto& background = std::get<FillRect>(calls.front().call);
    EXPECT_EQ(background.rect, kSurface);
    EXPECT_EQ(background.color, kPalette.background);
    EXPECT_EQ(std::get<PushLayer>(calls[1].call).clip, kSurface);
    EXPECT_EQ(std::get<PushLayer>(calls[1].call).opacity, 1.0);
    EXPECT_TRUE(std::holds_alternative<PopLayer>(calls.back().call));
    EXPECT_EQ(d.scene.open_layers(), 0);

    // 24 rows, each a single run of 80 characters.
    const auto texts = d.scene.all<DrawText>();
    // Plain output gives 24 runs, so blank rows are drawn as runs of 80 spaces rather than
    // skipped.
    ASSERT_EQ(texts.size(), 24u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const host::TextRun& run = std::get<DrawText>(texts[i]->call).run;
        // Row i sits at 66 + 21·i; row 23, for example, at 549.
        EXPECT_EQ(run.transform, host::Transform::translate(116, 66 + 21.0 * double(i)));
        EXPECT_EQ(run.text.size(), 80u);
        EXPECT_EQ(run.size, 14.0);
        EXPECT_EQ(run.face, host::FontFace::Mono);
        EXPECT_EQ(texts[i]->clip, kSurface);
    }
    ASSERT_EQ(d.row0.size(), 1u);
    EXPECT_EQ(d.row0[0].text, "ab" + std::string(78, ' '));
    EXPECT_EQ(d.row0[0].color, kPalette.foreground);
    EXPECT_EQ(d.row0[0].weight, host::kWeightRegular);

    // The cursor after "ab": on top of the text, foreground at alpha 153.
    const auto* cursor = d.scene.all<FillRect>().back();
    // An opacity of 0.6 gives an alpha of 0.6 × 255 = 153.
    EXPECT_EQ(std::get<FillRect>(cursor->call).color, kPalette.foreground.with_opacity(0.6));
    EXPECT_EQ(std::get<FillRect>(cursor->call).color.a, 153);
    const host::Rect r = std::get<FillRect>(cursor->call).rect;
    // The cursor stands on column 2, at 116 + 2 × 8.4 = 132.8.
    EXPECT_DOUBLE_EQ(r.x0, 116 + 2 * 8.4);
    EXPECT_DOUBLE_EQ(r.width(), 8.4);
    EXPECT_DOUBLE_EQ(r.y0, 66);
    EXPECT_DOUBLE_EQ(r.height(), 16.8);
}

TEST(TerminalDrawing, RunsSplitOnColourAndBoldAndAdvanceByCharacterCount) {
    // SGR 31 gives palette colour 1 and SGR 0 resets it. The second run starts one cell, 8.4 px,
    // after the first.
    const Drawn colour = draw("\x1b[31ma\x1b[0mb");
    ASSERT_EQ(colour.row0.size(), 2u);
    EXPECT_EQ(colour.row0[0].text, "a");
    EXPECT_EQ(colour.row0[0].color, kPalette.color(1));
    EXPECT_EQ(colour.row0[1].color, kPalette.foreground);
    EXPECT_DOUBLE_EQ(colour.row0[1].transform.dx - colour.row0[0].transform.dx, 8.4);

    // SGR 1 sets weight 3 and SGR 22 clears it, giving the runs "xx", "y" and "z…". z is on column
    // 3, at 116 + 25.2 = 141.2.
    const Drawn bold = draw("xx\x1b[1my\x1b[22mz");
    ASSERT_EQ(bold.row0.size(), 3u);
    EXPECT_EQ(bold.row0[1].text, "y");
    EXPECT_EQ(bold.row0[1].weight, 3);
    EXPECT_EQ(bold.row0[0].weight, 0);
    EXPECT_EQ(bold.row0[2].weight, 0);
    EXPECT_DOUBLE_EQ(bold.row0[2].transform.dx, 116 + 3 * 8.4);

    // A wide character covers two cells; what follows stays on the grid.
    const Drawn wide = draw("\xe4\xb8\xad\x1b[32mk");
    ASSERT_EQ(wide.row0.size(), 3u);
    EXPECT_EQ(wide.row0[0].text, "\xe4\xb8\xad");
    EXPECT_DOUBLE_EQ(wide.row0[1].transform.dx, 116 + 2 * 8.4);

    // SGR 94, bright blue, maps to index 8 + 4 = 12 in both the accessor and the palette table.
    const Drawn bright = draw("\x1b[94mq");
    ASSERT_FALSE(bright.row0.empty());
    EXPECT_EQ(bright.row0[0].color, kPalette.color(12));
    EXPECT_EQ(bright.row0[0].color, kPalette.indexed[12]);
}

TEST(TerminalDrawing, CursorOnTheLastColumnIsDrawnAndClippedByNarrowSurfaces) {
    // Eighty characters leave the cursor on column 79 rather than wrapping it to the next row.
    const std::string full_row(80, '#');
    const Drawn wide = draw(full_row);
    const host::Rect cursor = cursor_of(wide.scene);
    // 100 + 16 + 79 × 8.4 = 779.6, inside the surface's right edge at 900.
    EXPECT_DOUBLE_EQ(cursor.x0, kSurface.x0 + 16 + 79 * 8.4);
    EXPECT_FALSE(wide.scene.all<FillRect>().back()->clip->intersected(cursor).empty());

    // On a 600 px wide surface the cursor's x0 is 16 + 663.6 = 679.6, past the right edge. The
    // fill is still recorded, but its clip leaves nothing visible.
    constexpr host::Rect narrow{0, 0, 600, 400};
    const Drawn clipped = draw(full_row, narrow);
    const auto* call = clipped.scene.all<FillRect>().back();
    EXPECT_DOUBLE_EQ(cursor_of(clipped.scene).x0, 16 + 79 * 8.4);
    EXPECT_EQ(call->clip, narrow);
    EXPECT_TRUE(call->clip->intersected(cursor_of(clipped.scene)).empty());
}

}  // namespace
}  // namespace remote

namespace remote {
namespace {

// The fills drawn for the first row, background of the surface and cursor left out.
std::vector<host::FillRect> row0_fills(const Drawn& drawn) {
    std::vector<host::FillRect> fills;
    for (const auto* call : drawn.scene.all<FillRect>()) {
        const auto& fill = std::get<FillRect>(call->call);
        if (fill.rect == kSurface) continue;
        // Keeps fills that lie wholly inside row 0's band, from 66 to 87.
        if (fill.rect.y0 >= kSurface.y0 + 16.0 && fill.rect.y1 <= kSurface.y0 + 16.0 + 21.0) fills.push_back(fill);
    }
    return fills;
}

TEST(TerminalDrawing, BackgroundsInverseLinesColoursAndHiddenText) {
    // A blue background behind two cells, drawn once, on the grid.
    const Drawn bg = draw("\x1b[44mab\x1b[49mc\x1b[?25l");
    const auto fills = row0_fills(bg);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color, kPalette.color(4));
    EXPECT_DOUBLE_EQ(fills[0].rect.x0, 116);
    EXPECT_DOUBLE_EQ(fills[0].rect.x1, 116 + 2 * 8.4);

    // Inverse swaps the colours: the background becomes the foreground's and the text the
    // background's.
    const Drawn inverse = draw("\x1b[7mx\x1b[?25l");
    ASSERT_EQ(row0_fills(inverse).size(), 1u);
    EXPECT_EQ(row0_fills(inverse)[0].color, kPalette.foreground);
    EXPECT_EQ(inverse.row0[0].color, kPalette.background);

    // Underline and strike are lines under and through the run; invisible text is not drawn.
    const Drawn lines = draw("\x1b[4mu\x1b[24;9ms\x1b[29;8mh\x1b[?25l");
    EXPECT_EQ(row0_fills(lines).size(), 2u);
    for (const host::TextRun& run : lines.row0) EXPECT_EQ(run.text.find('h'), std::string::npos);

    // 256-colour cube, grey ramp and 24-bit colours.
    EXPECT_EQ(draw("\x1b[38;5;196mr").row0[0].color, host::rgb(255, 0, 0));
    EXPECT_EQ(draw("\x1b[38;5;232mg").row0[0].color, host::rgb(8, 8, 8));
    EXPECT_EQ(draw("\x1b[38;2;1;2;3mt").row0[0].color, host::rgb(1, 2, 3));

    // A hidden cursor is not drawn.
    EXPECT_TRUE(row0_fills(draw("\x1b[?25l")).empty());
    // With no output the cursor stays visible at row 0, column 0, which gives the one fill.
    EXPECT_EQ(row0_fills(draw("")).size(), 1u) << "the visible cursor";
}

TEST(TerminalDrawing, TheGridFillsTheSurfaceAndFollowsTheFontSize) {
    struct Case {
        const char* name;
        host::Rect surface;
        double font_size;
        TerminalSize grid;
    };
    // Worked examples: (800 − 32) / 8.4 = 91.4 gives 91 columns and (600 − 32) / 21 = 27.05 gives
    // 27 rows. At 28 px the cell is 16.8 by 42, giving 45 and 13. For the sliver, 20 − 32 < 0
    // still gives one cell. At 8 px the cell is 4.8 by 12, so 4160 by 1664 cells are capped to
    // 1000 by 500.
    const Case cases[] = {
        {"800x600 at 14 px: 8.4 by 21 cells inside a 16 px inset", {0, 0, 800, 600}, 14, {91, 27}},
        {"the same surface at 28 px", {0, 0, 800, 600}, 28, {45, 13}},
        {"an offset surface counts only its own size", {300, 48, 1100, 648}, 14, {91, 27}},
        {"a sliver still holds one cell", {0, 0, 20, 10}, 14, {1, 1}},
        {"a huge surface is capped", {0, 0, 20000, 20000}, 8, {1000, 500}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminal_grid(c.surface, TerminalMetrics{c.font_size}), c.grid) << c.name;
    }
}

TEST(TerminalDrawing, CellsAndCursorScaleWithTheFontSize) {
    TerminalScreen screen(10, 3);
    screen.feed("ab\x1b[4munder");
    host::RecordingScene scene;
    host::FixedMetricsTextRenderer text;
    // At 28 px the cell is 16.8 px wide and the cursor 33.6 px tall, twice the 14 px figures.
    draw_terminal(scene, text, kSurface, screen, TerminalView{TerminalMetrics{28}, 0, std::nullopt});
    const host::TextRun* underlined = nullptr;
    for (const auto* call : scene.all<DrawText>())
        if (std::get<DrawText>(call->call).run.text == "under") underlined = &std::get<DrawText>(call->call).run;
    ASSERT_NE(underlined, nullptr);
    // "ab" takes columns 0 and 1, so "under" starts at column 2: 116 + 33.6.
    EXPECT_DOUBLE_EQ(underlined->transform.dx, kSurface.x0 + 16 + 2 * 16.8);
    EXPECT_DOUBLE_EQ(underlined->size, 28);
    // Seven characters leave the cursor on column 7, at 116 + 7 × 16.8 = 233.6.
    EXPECT_EQ(cursor_of(scene), host::Rect::from_size(kSurface.x0 + 16 + 7 * 16.8, kSurface.y0 + 16, 16.8, 33.6));
}

}  // namespace
}  // namespace remote
