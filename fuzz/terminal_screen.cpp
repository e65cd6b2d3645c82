// Arbitrary bytes in arbitrary chunks: the grid keeps its size, the cursor stays in range, every
// wide character keeps its second half, and feeding the bytes in one chunk or in many gives the
// same screen, history, answers and title. The history stays within its bounds and every row
// shown at every scroll offset can be read whole. Resizes keep the shape, and a change of rows
// alone keeps the cursor's line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "vt/terminal_screen.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

void check_cells(std::span<const remote::TerminalCell> row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
        require(row[c].width <= 2);
        if (row[c].width == 2) require(c + 1 < row.size() && row[c + 1].width == 0);
        if (row[c].width == 0) require(c > 0 && row[c - 1].width == 2);
    }
}

void check_shape(const remote::TerminalScreen& screen, std::size_t columns, std::size_t rows) {
    require(screen.columns() == columns);
    require(screen.row_count() == rows);
    require(screen.cursor_col() < columns);
    require(screen.cursor_row() < rows);
    auto copy = screen.rows();
    require(copy.size() == rows);
    for (const auto& row : copy) {
        require(row.size() == columns);
        check_cells(row);
    }
}

void check_history(const remote::TerminalScreen& screen) {
    require(screen.scrollback_size() <= remote::kScrollbackMaxLines);
    require(screen.scrollback_bytes() <= remote::kScrollbackMaxBytes);
    std::size_t cells = 0;
    for (std::size_t age = 0; age < screen.scrollback_size(); ++age) cells += screen.scrollback_line(age).size();
    require(screen.scrollback_bytes() >= cells * sizeof(remote::TerminalCell));
    // One offset past the history, which shows the same as the whole history.
    for (std::size_t offset = 0; offset <= screen.scrollback_size() + 1; ++offset) {
        for (std::size_t r = 0; r < screen.row_count(); ++r) check_cells(screen.view_row(r, offset));
    }
}

bool same_history(const remote::TerminalScreen& a, const remote::TerminalScreen& b) {
    if (a.scrollback_size() != b.scrollback_size()) return false;
    for (std::size_t age = 0; age < a.scrollback_size(); ++age) {
        if (!std::ranges::equal(a.scrollback_line(age), b.scrollback_line(age))) return false;
    }
    return true;
}

// A new number of rows on the main screen leaves the cursor on the same text.
void resize_rows_keeping_the_cursor_line(remote::TerminalScreen& screen, std::uint16_t rows) {
    const bool main_screen = !screen.alternate_screen();
    auto cursor_line = screen.row(screen.cursor_row());
    const std::vector<remote::TerminalCell> before(cursor_line.begin(), cursor_line.end());
    const std::size_t column = screen.cursor_col();
    screen.resize(static_cast<std::uint16_t>(screen.columns()), rows);
    check_shape(screen, screen.columns(), screen.row_count());
    check_history(screen);
    if (main_screen) {
        require(std::ranges::equal(screen.row(screen.cursor_row()), before));
        require(screen.cursor_col() == column);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Two bytes choose a small grid (so wrapping and scrolling happen often), one seeds the
    // chunk lengths.
    auto columns = static_cast<std::uint16_t>(data[0] % 12);
    auto rows = static_cast<std::uint16_t>(data[1] % 6);
    std::uint32_t seed = data[2];
    std::string_view bytes(reinterpret_cast<const char*>(data + 3), size - 3);

    remote::TerminalScreen whole(columns, rows);
    whole.feed(bytes);

    remote::TerminalScreen chunked(columns, rows);
    std::size_t shown_columns = chunked.columns();
    std::size_t shown_rows = chunked.row_count();
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        std::size_t length = 1 + (seed >> 16) % 17;
        length = length < bytes.size() ? length : bytes.size();
        chunked.feed(bytes.substr(0, length));
        bytes.remove_prefix(length);
        check_shape(chunked, shown_columns, shown_rows);
    }
    check_shape(whole, shown_columns, shown_rows);
    check_history(chunked);
    require(whole.rows() == chunked.rows());
    require(same_history(whole, chunked));
    require(whole.cursor_col() == chunked.cursor_col());
    require(whole.cursor_row() == chunked.cursor_row());
    require(whole.style() == chunked.style());
    require(whole.modes() == chunked.modes());
    require(whole.title() == chunked.title());
    require(whole.take_replies() == chunked.take_replies());

    resize_rows_keeping_the_cursor_line(chunked, static_cast<std::uint16_t>(rows / 2));
    resize_rows_keeping_the_cursor_line(chunked, rows);

    // Half the size and back: the shape follows and the cursor stays inside.
    whole.resize(static_cast<std::uint16_t>(columns / 2), static_cast<std::uint16_t>(rows / 2));
    check_shape(whole, whole.columns(), whole.row_count());
    check_history(whole);
    whole.resize(columns, rows);
    check_shape(whole, shown_columns, shown_rows);
    check_history(whole);
    return 0;
}
