#pragma once
// Text selected in a terminal, anchored to lines of its history so that scrolling and new
// output keep it on the same text. Pure: a selection and a screen in, text and cells out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vt/terminal_screen.h"

namespace remote {

// A line counted from the first line the screen ever scrolled into its history.
struct TerminalPoint {
    std::uint64_t line = 0;
    std::size_t column = 0;
    friend constexpr auto operator<=>(const TerminalPoint&, const TerminalPoint&) = default;
};

// Dragging selects characters; a double click words, a triple click whole lines.
enum class SelectionUnit { Character, Word, Line };

struct TerminalSelection {
    TerminalPoint anchor;  // where the press was
    TerminalPoint extent;  // where the pointer is
    SelectionUnit unit = SelectionUnit::Character;
    bool operator==(const TerminalSelection&) const = default;
};

// Inclusive first and last cells, widened to whole words or lines.
struct SelectedRange {
    TerminalPoint first;
    TerminalPoint last;
    bool operator==(const SelectedRange&) const = default;
};

// The absolute line shown at `row` of the view scrolled back by `offset`.
std::uint64_t line_at_view_row(const TerminalScreen& screen, std::size_t row, std::size_t offset);
// The cells of an absolute line; empty when it left the history.
std::span<const TerminalCell> cells_of_line(const TerminalScreen& screen, std::uint64_t line);

SelectedRange selected_range(const TerminalScreen& screen, const TerminalSelection& selection);
bool range_contains(const SelectedRange& range, std::uint64_t line, std::size_t column);
// The selected text: each line's cells without trailing blanks, lines joined by "\n".
std::string selected_text(const TerminalScreen& screen, const SelectedRange& range);

}  // namespace remote
