#include "app/session_view/terminal_drawing.h"

#include <span>
#include <string>

#include "host/ui/widgets/terminal_palette.h"
#include "vt/cell_text.h"

namespace remote {

namespace {

host::Color cell_color(const host::TerminalPalette& palette, CellColor color) {
    const auto index = color.index();
    return index ? palette.color(*index) : palette.foreground;
}

bool same_style(const TerminalCell& a, const TerminalCell& b) {
    return a.fg == b.fg && a.bold == b.bold;
}

void draw_row(host::Scene& scene, const host::TextRenderer& text, const host::TerminalPalette& palette,
              std::span<const TerminalCell> cells, double x, double y) {
    std::string run;
    std::size_t start = 0;
    while (start < cells.size()) {
        std::size_t end = start + 1;
        while (end < cells.size() && same_style(cells[end], cells[start])) ++end;
        run.clear();
        for (std::size_t i = start; i < end; ++i) append_cell_char(run, cells[i].ch);
        text.draw_text_weighted(scene, run, cell_color(palette, cells[start].fg), host::Transform::translate(x, y),
                                kTerminalFontSize, cells[start].bold ? host::kWeightBold : host::kWeightRegular,
                                host::FontFace::Mono);
        x += kTerminalCellWidth * static_cast<double>(end - start);
        start = end;
    }
}

}  // namespace

void draw_terminal(host::Scene& scene, const host::TextRenderer& text, const host::Rect& surface,
                   const TerminalScreen& screen) {
    const host::TerminalPalette palette = host::TerminalPalette::dark();
    scene.fill_rect(surface, palette.background);
    scene.push_layer(surface, 1.0);
    const double left = surface.x0 + kTerminalInset;
    const double top = surface.y0 + kTerminalInset;
    for (std::size_t i = 0; i < screen.row_count(); ++i)
        draw_row(scene, text, palette, screen.row(i), left, top + kTerminalLineHeight * static_cast<double>(i));
    const host::Rect cursor =
        host::Rect::from_size(left + kTerminalCellWidth * static_cast<double>(screen.cursor_col()),
                              top + kTerminalLineHeight * static_cast<double>(screen.cursor_row()), kTerminalCellWidth,
                              kTerminalCursorHeight);
    scene.fill_rect(cursor, palette.foreground.with_opacity(kTerminalCursorOpacity));
    scene.pop_layer();
}

}  // namespace remote
