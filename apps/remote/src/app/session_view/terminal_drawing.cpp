#include "app/session_view/terminal_drawing.h"

#include <algorithm>
#include <cmath>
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

Look look_of(const host::TerminalPalette& palette, const TerminalCell& cell) {
    Look look{color_of(palette, cell.style.fg, palette.foreground),
              color_of(palette, cell.style.bg, palette.background), cell.style.bg.is_default()};
    if (cell.has(cell_attr::kInverse)) {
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

void draw_row(host::Scene& scene, const host::TextRenderer& text, const host::TerminalPalette& palette,
              const TerminalMetrics& metrics, std::span<const TerminalCell> cells, double left, double y) {
    const double line_height = metrics.line_height();
    auto x_of = [&](std::size_t column) { return left + metrics.cell_width() * static_cast<double>(column); };
    // Backgrounds first, in runs of one colour.
    for (std::size_t start = 0; start < cells.size();) {
        const Look look = look_of(palette, cells[start]);
        std::size_t end = start + 1;
        while (end < cells.size()) {
            const Look next = look_of(palette, cells[end]);
            if (next.default_bg != look.default_bg || !(next.bg == look.bg)) break;
            ++end;
        }
        if (!look.default_bg) scene.fill_rect(host::Rect{x_of(start), y, x_of(end), y + line_height}, look.bg);
        start = end;
    }
    std::string run;
    for (std::size_t start = 0; start < cells.size();) {
        const TerminalCell& first = cells[start];
        std::size_t end = start + 1;
        if (first.width == 1)
            while (end < cells.size() && joins(cells[end], first)) ++end;
        if (first.width == 0) {  // the second half of a wide character is drawn with its first
            start = end;
            continue;
        }
        const std::size_t span_end = first.width == 2 ? start + 2 : end;
        const Look look = look_of(palette, first);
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

}  // namespace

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
    for (std::size_t i = 0; i < screen.row_count(); ++i)
        draw_row(scene, text, palette, metrics, screen.row(i), left,
                 top + metrics.line_height() * static_cast<double>(i));
    if (screen.modes().cursor_visible) {
        const host::Rect cursor =
            host::Rect::from_size(left + metrics.cell_width() * static_cast<double>(screen.cursor_col()),
                                  top + metrics.line_height() * static_cast<double>(screen.cursor_row()),
                                  metrics.cell_width(), metrics.cursor_height());
        scene.fill_rect(cursor, palette.foreground.with_opacity(kTerminalCursorOpacity));
    }
    scene.pop_layer();
}

}  // namespace remote
