#include "vt/terminal_screen.h"

#include <algorithm>

namespace remote {

namespace {

// The count argument of cursor motions: a missing parameter and 0 both mean 1.
std::size_t count_param(const vtparse::Params& params, std::size_t i) {
    std::uint32_t value = params.value_or(i, 1);
    return value == 0 ? 1 : value;
}

}  // namespace

TerminalScreen::TerminalScreen(std::uint16_t columns, std::uint16_t rows)
    : columns_(std::max<std::size_t>(columns, 1)), row_count_(std::max<std::size_t>(rows, 1)) {
    cells_.assign(columns_ * row_count_, kBlankCell);
    blank_row_.assign(columns_, kBlankCell);
}

void TerminalScreen::feed(std::string_view bytes) {
    parser_.feed(bytes, *this);
}

std::size_t TerminalScreen::stored_row(std::size_t index) const {
    std::size_t stored = top_ + index;
    return stored >= row_count_ ? stored - row_count_ : stored;
}

std::span<const TerminalCell> TerminalScreen::row(std::size_t index) const {
    base::invariant(index < row_count_, "terminal row index is inside the grid");
    std::size_t stored = stored_row(index);
    return std::span<const TerminalCell>(cells_).subspan(stored * columns_, columns_);
}

std::span<TerminalCell> TerminalScreen::mutable_row(std::size_t index) {
    std::size_t stored = stored_row(index);
    return std::span<TerminalCell>(cells_).subspan(stored * columns_, columns_);
}

std::vector<std::vector<TerminalCell>> TerminalScreen::rows() const {
    std::vector<std::vector<TerminalCell>> copy;
    copy.reserve(row_count_);
    for (std::size_t i = 0; i < row_count_; ++i) {
        auto cells = row(i);
        copy.emplace_back(cells.begin(), cells.end());
    }
    return copy;
}

void TerminalScreen::wrap_if_pending() {
    if (cursor_col_ >= columns_) {
        cursor_col_ = 0;
        line_feed();
    }
}

void TerminalScreen::print(char32_t ch) {
    wrap_if_pending();
    mutable_row(cursor_row_)[cursor_col_] = TerminalCell{fg_, ch, bold_};
    ++cursor_col_;
}

void TerminalScreen::print_ascii(std::string_view run) {
    while (!run.empty()) {
        wrap_if_pending();
        std::size_t n = std::min(run.size(), columns_ - cursor_col_);
        TerminalCell* cell = mutable_row(cursor_row_).data() + cursor_col_;
        // Field by field: building whole cells on the stack stalls on store forwarding.
        const CellColor fg = fg_;
        const bool bold = bold_;
        for (std::size_t i = 0; i < n; ++i) {
            cell[i].fg = fg;
            cell[i].ch = static_cast<unsigned char>(run[i]);
            cell[i].bold = bold;
        }
        cursor_col_ += n;
        run.remove_prefix(n);
    }
}

void TerminalScreen::line_feed() {
    if (cursor_row_ + 1 < row_count_) {
        ++cursor_row_;
        return;
    }
    // The top row leaves the screen and comes back, blank, as the bottom row.
    top_ = stored_row(1);
    auto bottom = mutable_row(row_count_ - 1);
    std::copy(blank_row_.begin(), blank_row_.end(), bottom.begin());
}

void TerminalScreen::execute(std::uint8_t control) {
    switch (control) {
        case 0x08:
            if (cursor_col_ > 0) --cursor_col_;
            break;
        case 0x09: cursor_col_ = std::min((cursor_col_ / 8) * 8 + 8, columns_ - 1); break;
        case 0x0A:
        case 0x0B:
        case 0x0C: line_feed(); break;
        case 0x0D: cursor_col_ = 0; break;
        default: break;
    }
}

void TerminalScreen::erase_to_end_of_line() {
    if (cursor_col_ >= columns_) return;
    auto cells = mutable_row(cursor_row_);
    std::fill(cells.begin() + static_cast<std::ptrdiff_t>(cursor_col_), cells.end(), kBlankCell);
}

void TerminalScreen::erase_row() {
    std::copy(blank_row_.begin(), blank_row_.end(), mutable_row(cursor_row_).begin());
}

void TerminalScreen::erase_display() {
    std::fill(cells_.begin(), cells_.end(), kBlankCell);
}

// Intermediates (private markers included) and the overflow flag are not consulted, so a
// private sequence with a handled final byte acts like the plain one.
void TerminalScreen::csi_dispatch(const vtparse::Sequence& seq) {
    const vtparse::Params& params = seq.params;
    const std::size_t last_row = row_count_ - 1;
    const std::size_t last_col = columns_ - 1;
    switch (seq.final) {
        case 'A': cursor_row_ -= std::min(cursor_row_, count_param(params, 0)); break;
        case 'B': cursor_row_ = std::min(cursor_row_ + count_param(params, 0), last_row); break;
        case 'C': cursor_col_ = std::min(cursor_col_ + count_param(params, 0), last_col); break;
        case 'D': cursor_col_ -= std::min(cursor_col_, count_param(params, 0)); break;
        case 'G': cursor_col_ = std::min(count_param(params, 0) - 1, last_col); break;
        case 'H':
        case 'f':
            cursor_row_ = std::min(count_param(params, 0) - 1, last_row);
            cursor_col_ = std::min(count_param(params, 1) - 1, last_col);
            break;
        case 'J': {
            std::uint32_t mode = params.value_or(0, 0);
            if (mode == 2 || mode == 3) {
                erase_display();
            } else {
                erase_to_end_of_line();
            }
            break;
        }
        case 'K':
            if (params.value_or(0, 0) == 2) {
                erase_row();
            } else {
                erase_to_end_of_line();
            }
            break;
        case 'm': select_graphic_rendition(params); break;
        default: break;
    }
}

// Each parameter is taken on its own, by its first value: extended colours (38;5;n) are not
// recognised, so their following values act as plain parameters.
void TerminalScreen::select_graphic_rendition(const vtparse::Params& params) {
    auto apply = [this](std::uint32_t v) {
        if (v == 0) {
            fg_ = CellColor::default_color();
            bold_ = false;
        } else if (v == 1) {
            bold_ = true;
        } else if (v == 22) {
            bold_ = false;
        } else if (v >= 30 && v <= 37) {
            fg_ = CellColor::indexed(static_cast<std::uint8_t>(v - 30));
        } else if (v == 39) {
            fg_ = CellColor::default_color();
        } else if (v >= 90 && v <= 97) {
            fg_ = CellColor::indexed(static_cast<std::uint8_t>(v - 82));
        }
    };
    if (params.empty()) {
        apply(0);
        return;
    }
    for (std::size_t i = 0; i < params.size(); ++i) apply(params.value_or(i, 0));
}

}  // namespace remote
