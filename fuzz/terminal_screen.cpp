// Arbitrary bytes in arbitrary chunks: the grid keeps its size, the cursor stays in range, every
// wide character keeps its second half, and feeding the bytes in one chunk or in many gives the
// same screen, the same answers and the same title. A resize in the middle keeps the shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vt/terminal_screen.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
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
        for (std::size_t c = 0; c < row.size(); ++c) {
            require(row[c].width <= 2);
            if (row[c].width == 2) require(c + 1 < row.size() && row[c + 1].width == 0);
            if (row[c].width == 0) require(c > 0 && row[c - 1].width == 2);
        }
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
    require(whole.rows() == chunked.rows());
    require(whole.cursor_col() == chunked.cursor_col());
    require(whole.cursor_row() == chunked.cursor_row());
    require(whole.style() == chunked.style());
    require(whole.modes() == chunked.modes());
    require(whole.title() == chunked.title());
    require(whole.take_replies() == chunked.take_replies());

    // Half the size and back: the shape follows and the cursor stays inside.
    whole.resize(static_cast<std::uint16_t>(columns / 2), static_cast<std::uint16_t>(rows / 2));
    check_shape(whole, whole.columns(), whole.row_count());
    whole.resize(columns, rows);
    check_shape(whole, shown_columns, shown_rows);
    return 0;
}
