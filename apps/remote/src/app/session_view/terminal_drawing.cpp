/*
 * Paints a terminal screen into a surface inside a clip layer: a dark palette background, then
 * each visible row, then the cursor block. Each row takes two passes: background runs of cells
 * with equal background, then text runs of narrow cells that share a style and selection state,
 * one text draw per run. Cell colours come from direct RGB, the palette's 16 colours, the
 * 256-colour cube or the grey ramp. terminal_grid gives the grid size that draw_terminal's layout
 * fills.
 */
#include "app/session_view/terminal_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "host/ui/widgets/terminal_palette.h"
#include "vt/cell_text.h"

namespace remote {

namespace {

constexpr double kFaintOpacity = 0.6;
constexpr double kItalicShear = 0.2;
// Below the line box's top, in font sizes.
constexpr double kUnderlineOffset = 17.0 / 14.0;
constexpr double kStrikeOffset = 0.75;
constexpr double kLineThickness = 1.0;

// Direct RGB wins; otherwise indexes 0 to 15 use the palette, 16 to 231 the cube and 232 up the
// grey ramp, and no colour gives the fallback. Example: index 196 gives i = 180, so levels 5, 0,
// 0, which is rgb(255, 0, 0); index 232 is grey 8 and 255 is grey 238.
host::Color color_of(const host::TerminalPalette& palette, CellColor color, host::Color fallback) {
    if (const auto rgb = color.rgb_value()) return host::rgb(rgb->r, rgb->g, rgb->b);
    const auto index = color.index();
    if (!index) return fallback;
    if (*index < 16) return palette.color(*index);
    if (*index < 232) {
        // The 6x6x6 cube.
        static constexpr std::uint8_t kLevels[] = {0, 95, 135, 175, 215, 255};
        const int i = *index - 16;
        return host::rgb(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
    }
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (*index - 232));
    return host::rgb(grey, grey, grey);
}

struct Look {
    host::Color fg;
    host::Color bg;
    bool default_bg = true;
};

// Inverse and selection cancel out: a selected inverse cell draws with its own colours, and either
// one alone swaps them. A swap marks the background as set even if the pen's was the default, so
// draw_row paints it.
Look look_of(const host::TerminalPalette& palette, const TerminalCell& cell, bool selected = false) {
    Look look{color_of(palette, cell.style.fg, palette.foreground),
              color_of(palette, cell.style.bg, palette.background), cell.style.bg.is_default()};
    if (cell.has(cell_attr::kInverse) != selected) {
        std::swap(look.fg, look.bg);
        look.default_bg = false;
    }
    if (cell.has(cell_attr::kFaint)) look.fg = look.fg.with_opacity(kFaintOpacity);
    return look;
}

// Cells that draw as one piece of text: narrow, same pen.
bool joins(const TerminalCell& a, const TerminalCell& b) {
    return a.width == 1 && b.width == 1 && a.style == b.style;
}

// Which cells of the row are selected: [first, last], or none when first > last.
struct RowSelection {
    // The defaults first = 1 and last = 0 make has() false for every column, which is what
    // row_selection returns for an unselected line.
    std::size_t first = 1;
    std::size_t last = 0;
    bool has(std::size_t column) const { return column >= first && column <= last; }
};

void draw_row(host::Scene& scene, const host::TextRenderer& text, const host::TerminalPalette& palette,
              const TerminalMetrics& metrics, std::span<const TerminalCell> cells, std::size_t columns,
              RowSelection selected, double left, double y) {
    const double line_height = metrics.line_height();
    auto x_of = [&](std::size_t column) { return left + metrics.cell_width() * static_cast<double>(column); };
    // A history line may be shorter than the grid (its trailing blanks are not kept) or longer
    // (written before the grid narrowed).
    auto cell_at = [&](std::size_t column) -> const TerminalCell& {
        // Columns past the stored cells read as kBlankCell, so backgrounds and selection still
        // cover the full grid width.
        return column < cells.size() ? cells[column] : kBlankCell;
    };
    auto look_at = [&](std::size_t column) { return look_of(palette, cell_at(column), selected.has(column)); };
    // Backgrounds first, in runs of one colour.
    for (std::size_t start = 0; start < columns;) {
        const Look look = look_at(start);
        std::size_t end = start + 1;
        while (end < columns) {
            const Look next = look_at(end);
            if (next.default_bg != look.default_bg || !(next.bg == look.bg)) break;
            ++end;
        }
        if (!look.default_bg) scene.fill_rect(host::Rect{x_of(start), y, x_of(end), y + line_height}, look.bg);
        start = end;
    }
    std::string run;
    // Text comes only from stored cells inside the grid, so a history line wider than the grid is
    // cut at the column count.
    const std::size_t drawn = std::min(cells.size(), columns);
    for (std::size_t start = 0; start < drawn;) {
        const TerminalCell& first = cells[start];
        std::size_t end = start + 1;
        // A narrow run stops where the style or the selection state changes; a wide cell stays a
        // run of one, and its width-0 second half is skipped below.
        if (first.width == 1)
            while (end < drawn && joins(cells[end], first) && selected.has(end) == selected.has(start)) ++end;
        if (first.width == 0) {  // the second half of a wide character is drawn with its first
            start = end;
            continue;
        }
        // Underline and strike cover both cells of a wide character: start 4 gives span_end 6.
        const std::size_t span_end = first.width == 2 ? start + 2 : end;
        const Look look = look_at(start);
        if (!first.has(cell_attr::kInvisible)) {
            run.clear();
            for (std::size_t i = start; i < end; ++i) append_cell_text(run, cells[i]);
            host::Transform at = host::Transform::translate(x_of(start), y);
            if (first.has(cell_attr::kItalic)) {
                at.m21 = -kItalicShear;
                at.dx += kItalicShear * line_height * 0.5;
            }
            text.draw_text_weighted(scene, run, look.fg, at, metrics.font_size,
                                    first.has(cell_attr::kBold) ? host::kWeightBold : host::kWeightRegular,
                                    host::FontFace::Mono);
            auto draw_line = [&](double offset) {
                const double line_y = y + offset * metrics.font_size;
                scene.fill_rect(host::Rect{x_of(start), line_y, x_of(span_end), line_y + kLineThickness}, look.fg);
            };
            if (first.has(cell_attr::kUnderline)) draw_line(kUnderlineOffset);
            if (first.has(cell_attr::kStrike)) draw_line(kStrikeOffset);
        }
        start = first.width == 2 ? start + 2 : end;
    }
}

RowSelection row_selection(const std::optional<SelectedRange>& range, std::uint64_t line) {
    if (!range || line < range->first.line || line > range->last.line) return {};
    return RowSelection{line == range->first.line ? range->first.column : 0,
                        line == range->last.line ? range->last.column : SIZE_MAX};
}

}  // namespace

// Each axis takes the whole steps that fit inside the inset on both sides, clamped to 1 and the
// kMax limit. At font size 14, an 800 by 600 surface gives (800 − 32) / 8.4 = 91.4, so 91 columns,
// and (600 − 32) / 21 = 27.0, so 27 rows.
TerminalSize terminal_grid(const host::Rect& surface, const TerminalMetrics& metrics) {
    auto fit = [](double length, double step, std::size_t most) {
        const double count = std::floor((length - 2 * kTerminalInset) / step);
        return static_cast<std::uint16_t>(std::clamp<double>(count, 1, static_cast<double>(most)));
    };
    return TerminalSize{fit(surface.width(), metrics.cell_width(), kMaxTerminalColumns),
                        fit(surface.height(), metrics.line_height(), kMaxTerminalRows)};
}

void draw_terminal(host::Scene& scene, const host::TextRenderer& text, const host::Rect& surface,
                   const TerminalScreen& screen, const TerminalView& view) {
    const TerminalMetrics& metrics = view.metrics;
    const host::TerminalPalette palette = host::TerminalPalette::dark();
    scene.fill_rect(surface, palette.background);
    scene.push_layer(surface, 1.0);
    const double left = surface.x0 + kTerminalInset;
    const double top = surface.y0 + kTerminalInset;
    // Same clamp as line_at_view_row, so the drawn rows and the selection's lines agree.
    const std::size_t offset = std::min(view.scroll_offset, screen.scrollback_size());
    for (std::size_t i = 0; i < screen.row_count(); ++i)
        draw_row(scene, text, palette, metrics, screen.view_row(i, offset), screen.columns(),
                 row_selection(view.selection, line_at_view_row(screen, i, offset)), left,
                 top + metrics.line_height() * static_cast<double>(i));
    // Scrolling back moves the live screen down by offset rows; the cursor moves with it and is
    // hidden once past the last row.
    const std::size_t cursor_row = screen.cursor_row() + offset;
    if (screen.modes().cursor_visible && cursor_row < screen.row_count()) {
        const host::Rect cursor =
            host::Rect::from_size(left + metrics.cell_width() * static_cast<double>(screen.cursor_col()),
                                  top + metrics.line_height() * static_cast<double>(cursor_row), metrics.cell_width(),
                                  metrics.cursor_height());
        scene.fill_rect(cursor, palette.foreground.with_opacity(kTerminalCursorOpacity));
    }
    scene.pop_layer();
}

}  // namespace remote
