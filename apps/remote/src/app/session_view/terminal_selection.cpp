/*
 * Converts between view rows, absolute line numbers and cell spans, and turns a press-to-pointer
 * selection into an inclusive range and its text. Absolute lines at or past scrollback_pushed are
 * live screen rows, and earlier ones come from the history until they age out of it.
 * selected_range widens through the same cells_of_line lookup that selected_text reads.
 */
#include "app/session_view/terminal_selection.h"

#include <algorithm>
#include <string_view>

#include "vt/cell_text.h"

namespace remote {

namespace {

// Paths, addresses and URLs stay one word.
bool is_word_cell(const TerminalCell& cell) {
    const char32_t c = cell.ch;
    // Any non-ASCII character counts as part of a word.
    if (c >= 0x80) return true;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::u32string_view(U"-#%&+,./:=?@_~").find(c) != std::u32string_view::npos;
}

// The word-ness of a column; past the line's end counts as blank.
bool word_at(std::span<const TerminalCell> cells, std::size_t column) {
    if (column >= cells.size()) return false;
    // The second half of a wide character belongs to its first.
    if (cells[column].width == 0 && column > 0) --column;
    return is_word_cell(cells[column]);
}

TerminalPoint word_start(const TerminalScreen& screen, TerminalPoint p) {
    const auto cells = cells_of_line(screen, p.line);
    // A double click on a blank or past the line's end leaves the point unchanged, so only that
    // cell is selected.
    if (!word_at(cells, p.column)) return p;
    while (p.column > 0 && word_at(cells, p.column - 1)) --p.column;
    return p;
}

TerminalPoint word_end(const TerminalScreen& screen, TerminalPoint p) {
    const auto cells = cells_of_line(screen, p.line);
    if (!word_at(cells, p.column)) return p;
    while (p.column + 1 < cells.size() && word_at(cells, p.column + 1)) ++p.column;
    return p;
}

}  // namespace

std::uint64_t line_at_view_row(const TerminalScreen& screen, std::size_t row, std::size_t offset) {
    offset = std::min(offset, screen.scrollback_size());
    return screen.scrollback_pushed() + row - offset;
}

std::span<const TerminalCell> cells_of_line(const TerminalScreen& screen, std::uint64_t line) {
    const std::uint64_t pushed = screen.scrollback_pushed();
    if (line >= pushed) {
        const std::uint64_t row = line - pushed;
        return row < screen.row_count() ? screen.row(static_cast<std::size_t>(row)) : std::span<const TerminalCell>{};
    }
    const std::uint64_t age = pushed - 1 - line;
    return age < screen.scrollback_size() ? screen.scrollback_line(static_cast<std::size_t>(age))
                                          : std::span<const TerminalCell>{};
}

SelectedRange selected_range(const TerminalScreen& screen, const TerminalSelection& selection) {
    SelectedRange range{std::min(selection.anchor, selection.extent), std::max(selection.anchor, selection.extent)};
    switch (selection.unit) {
        case SelectionUnit::Character: break;
        case SelectionUnit::Word:
            range.first = word_start(screen, range.first);
            range.last = word_end(screen, range.last);
            break;
        case SelectionUnit::Line:
            range.first.column = 0;
            // Ends at the grid width or at a longer history line's length, whichever is greater,
            // so each whole line is covered.
            range.last.column = std::max(screen.columns(), cells_of_line(screen, range.last.line).size());
            break;
    }
    return range;
}

bool range_contains(const SelectedRange& range, std::uint64_t line, std::size_t column) {
    const TerminalPoint p{line, column};
    return !(p < range.first) && !(range.last < p);
}

std::string selected_text(const TerminalScreen& screen, const SelectedRange& range) {
    std::string text;
    for (std::uint64_t line = range.first.line; line <= range.last.line; ++line) {
        const auto cells = cells_of_line(screen, line);
        // Blanks past the line's last character are the screen's, not the text's.
        std::size_t content = cells.size();
        while (content > 0 && cells[content - 1].ch == U' ' && cells[content - 1].marks[0] == 0) --content;
        const std::size_t from = line == range.first.line ? range.first.column : 0;
        // The last line ends at the range's last column inclusive but not past the trimmed
        // content; a line whose range starts past its content adds only its newline.
        const std::size_t to = line == range.last.line ? std::min(range.last.column + 1, content) : content;
        if (line != range.first.line) text += '\n';
        for (std::size_t c = from; c < to; ++c) append_cell_text(text, cells[c]);
    }
    return text;
}

}  // namespace remote
