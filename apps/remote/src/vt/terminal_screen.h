#pragma once
// The terminal of an SSH session: a fixed grid of cells with a cursor, fed with the remote
// shell's output. Lives on the UI thread, which both feeds and reads it; nothing locks it.
//
// Only the subset of escape sequences the session needs has an effect (cursor motion, erase,
// foreground colour and bold); every other sequence is parsed and ignored.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/vtparse/parser.h"
#include "vt/terminal_cell.h"

namespace remote {

class TerminalScreen final : public vtparse::Handler {
public:
    // Both sizes are raised to at least 1. All cells blank, cursor at (0, 0), default colour.
    TerminalScreen(std::uint16_t columns, std::uint16_t rows);

    // One chunk of remote output of any length. A sequence or a UTF-8 character split across
    // chunks is completed by the next chunk.
    void feed(std::string_view bytes);

    std::size_t columns() const { return columns_; }
    std::size_t row_count() const { return row_count_; }
    // In 0 ..= columns(): columns() means past the last column, the next character wraps first.
    std::size_t cursor_col() const { return cursor_col_; }
    // In 0 .. row_count().
    std::size_t cursor_row() const { return cursor_row_; }
    // Attributes given to characters printed from now on.
    CellColor fg() const { return fg_; }
    bool bold() const { return bold_; }

    // Row `index` (0 = top) without copying; valid until the next feed().
    std::span<const TerminalCell> row(std::size_t index) const;
    const TerminalCell& cell(std::size_t row_index, std::size_t column) const { return row(row_index)[column]; }
    // A copy of every row, top first.
    std::vector<std::vector<TerminalCell>> rows() const;

    // Parser callbacks.
    void print(char32_t ch) override;
    void print_ascii(std::string_view run) override;
    void execute(std::uint8_t control) override;
    void csi_dispatch(const vtparse::Sequence& seq) override;

private:
    std::size_t stored_row(std::size_t index) const;
    std::span<TerminalCell> mutable_row(std::size_t index);
    void wrap_if_pending();
    void line_feed();
    void erase_to_end_of_line();
    void erase_row();
    void erase_display();
    void select_graphic_rendition(const vtparse::Params& params);

    CellColor fg_;
    // The grid as a ring of rows: screen row i lives at storage row (top_ + i) % row_count_, so
    // scrolling moves top_ and blanks one row instead of moving the others.
    std::vector<TerminalCell> cells_;
    std::size_t top_ = 0;
    std::vector<TerminalCell> blank_row_;  // copied over rows to erase them
    std::size_t columns_;
    std::size_t row_count_;
    std::size_t cursor_col_ = 0;
    std::size_t cursor_row_ = 0;
    bool bold_ = false;
    vtparse::Parser parser_;
};

}  // namespace remote
