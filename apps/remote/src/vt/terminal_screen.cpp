/*
 * Keeps a terminal's grid state as a vtparse parser drives it: feed hands bytes to parser_, which
 * calls back print, print_ascii, execute, esc_dispatch, csi_dispatch and osc_dispatch on this
 * object. The main and alternate screens are each one flat cell vector plus a row index, so
 * scrolling rotates row numbers instead of moving cells, and line() and row() map a screen row to
 * its stored row. Lines that leave the top of the main screen go to Scrollback, which packs them
 * with their trailing blanks trimmed into fixed-size blocks under a line index and a byte bound.
 * Cursor, pen, modes, tab stops and the two saved cursors are shared by all handlers; has_last_
 * names the last printed cell for combining marks and REP, and any step that moves rows clears it.
 */
#include "vt/terminal_screen.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/base/invariant.h"
#include "platform/base/utf8.h"
#include "vt/char_width.h"

namespace remote {

static_assert(sizeof(TerminalCell) <= 28, "the grid's memory bound counts 28 bytes a cell");

namespace {

// The count argument of most sequences: a missing parameter and 0 both mean 1.
std::size_t count_param(const vtparse::Params& params, std::size_t i) {
    // The value comes back as at least 1, so callers can subtract 1 without wrapping: "CSI 0;0 H"
    // and "CSI H" both reach row 0, column 0.
    std::uint32_t value = params.value_or(i, 1);
    return value == 0 ? 1 : value;
}

// The DEC special graphics set over 0x60..0x7E (0x5F is a blank).
constexpr std::array<char32_t, 32> kLineDrawing{
    U'\u00A0', U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
    U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
    U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
    U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

char32_t line_drawing(char32_t ch) {
    // 0x5F lands on entry 0 and 0x7E on entry 31; characters outside that range pass through
    // unchanged.
    if (ch >= 0x5F && ch <= 0x7E) return kLineDrawing[ch - 0x5F];
    return ch;
}

bool has_intermediate(const vtparse::Sequence& seq, char c) {
    // The intermediate may sit anywhere among the sequence's intermediates; only its presence is
    // tested.
    return seq.intermediates.find(c) != std::string_view::npos;
}

// A history block holds eight full lines of the widest screen, so the end a block leaves
// unused is at most an eighth of it.
constexpr std::size_t kScrollbackBlockCells = 8192;
// The second bound holds because Scrollback::Line stores a line's start and length as 16-bit
// values.
static_assert(kScrollbackBlockCells >= 8 * kMaxTerminalColumns && kScrollbackBlockCells <= 0xFFFF);

static_assert(kMaxCombiningMarks == 2, "is_default_blank checks every mark");

// Equal to kBlankCell; the defaulted == calls memcmp for the marks, too slow for every line feed.
constexpr bool is_default_blank(const TerminalCell& cell) {
    // Checking the fields one by one keeps the trim loop in Scrollback::push cheap; it must change
    // if TerminalCell gains a field.
    return cell.ch == U' ' && cell.marks[0] == 0 && cell.marks[1] == 0 && cell.width == 1 && cell.style.attrs == 0 &&
           cell.style.fg.is_default() && cell.style.bg.is_default();
}

// The colour of "38;5;n", "38;2;r;g;b" or their colon forms, starting at parameter i; `used`
// says how many parameters the semicolon form took.
std::optional<CellColor> extended_color(const vtparse::Params& params, std::size_t i, std::size_t& used) {
    // Callers add `used` to their loop index, so every path sets it, including the colon form,
    // which consumes no further parameters.
    used = 0;
    const vtparse::Param p = params[i];
    // Sub-parameters past the end read as missing, and clamp8 then turns missing into 0 and
    // anything above 255 into 255.
    auto sub = [&](std::size_t k) -> std::uint32_t { return k < p.values.size() ? p.values[k] : vtparse::kMissing; };
    auto clamp8 = [](std::uint32_t v) {
        return static_cast<std::uint8_t>(v == vtparse::kMissing ? 0 : std::min<std::uint32_t>(v, 255));
    };
    if (p.values.size() > 1) {  // colon form: 38:5:n or 38:2:[space]:r:g:b
        if (sub(1) == 5) return CellColor::indexed(clamp8(sub(2)));
        if (sub(1) == 2) {
            // "38:2:r:g:b" has five values and "38:2:cs:r:g:b" six; the colour space value is
            // skipped, so r starts at value 2 or 3.
            const std::size_t first = p.values.size() >= 6 ? 3 : 2;
            return CellColor::rgb(clamp8(sub(first)), clamp8(sub(first + 1)), clamp8(sub(first + 2)));
        }
        return std::nullopt;
    }
    const std::uint32_t kind = params.value_or(i + 1, 0);
    // "38;5;196" at i = 0 has three parameters, so used = 2 and the loop in
    // select_graphic_rendition moves on past 196.
    if (kind == 5 && i + 2 < params.size()) {
        used = 2;
        return CellColor::indexed(clamp8(params.value_or(i + 2, 0)));
    }
    // "38;2;255;0;10" needs parameters i+2 to i+4, so used = 4; a shorter list falls through
    // without taking any colour.
    if (kind == 2 && i + 4 < params.size()) {
        used = 4;
        return CellColor::rgb(clamp8(params.value_or(i + 2, 0)), clamp8(params.value_or(i + 3, 0)),
                              clamp8(params.value_or(i + 4, 0)));
    }
    // Skipping the kind parameter keeps, for example, the 5 of a truncated "38;5" from being read
    // as blink.
    used = i + 1 < params.size() ? 1 : 0;
    return std::nullopt;
}

}  // namespace

// Both sizes are clamped to at least one, so columns_ - 1 and row_count_ - 1 never wrap anywhere
// in this code.
TerminalScreen::TerminalScreen(std::uint16_t columns, std::uint16_t rows)
    : columns_(std::clamp<std::size_t>(columns, 1, kMaxTerminalColumns)),
      row_count_(std::clamp<std::size_t>(rows, 1, kMaxTerminalRows)) {
    make_grid(primary_);
    make_grid(alternate_);
    // The scroll region starts as the whole screen; the tab stops are sized to columns_, which the
    // initializer list set first.
    scroll_bottom_ = row_count_ - 1;
    set_default_tab_stops(0);
}

// A stop every eight columns from column `from` on; the stops before it are kept.
void TerminalScreen::set_default_tab_stops(std::size_t from) {
    // resize keeps the values below the old size, so stops set by the remote survive; with 20
    // columns and `from` 0 the stops land at 8 and 16, never at column 0.
    tab_stops_.resize(columns_, false);
    for (std::size_t c = from; c < columns_; ++c) tab_stops_[c] = c != 0 && c % 8 == 0;
}

void TerminalScreen::make_grid(Grid& grid) const {
    // Cells are stored row after row by stored row number, and the index starts as the identity,
    // mapping screen row i to stored row i.
    grid.cells.assign(columns_ * row_count_, kBlankCell);
    grid.rows.resize(row_count_);
    for (std::size_t i = 0; i < row_count_; ++i) grid.rows[i] = static_cast<std::uint32_t>(i);
}

void TerminalScreen::feed(std::string_view bytes) {
    parser_.feed(bytes, *this);
}

void TerminalScreen::resize(std::uint16_t columns, std::uint16_t rows) {
    const std::size_t new_columns = std::clamp<std::size_t>(columns, 1, kMaxTerminalColumns);
    const std::size_t new_rows = std::clamp<std::size_t>(rows, 1, kMaxTerminalRows);
    // The clamping matches the constructor's, so a resize to the same clamped size changes
    // nothing, not even the cursor.
    if (new_columns == columns_ && new_rows == row_count_) return;
    // The main screen's cursor is the saved one while the alternate screen shows.
    const std::size_t primary_row = on_alternate_ ? saved_primary_.row : cursor_row_;
    // Fewer rows scroll the main screen up until its cursor line fits; more rows bring history
    // lines back above it.
    const std::size_t pushed = primary_row >= new_rows ? primary_row + 1 - new_rows : 0;
    // `pushed` needs the cursor row at or past new_rows, which only happens when rows shrink, and
    // `pulled` only when they grow, so at most one is nonzero. Growing 24 rows to 30 with 100
    // history lines gives pulled = 6.
    const std::size_t pulled = new_rows > row_count_ ? std::min(new_rows - row_count_, scrollback_.size()) : 0;
    auto old_row = [&](const Grid& grid, std::size_t r) {
        // This uses the old columns_ and row index; columns_ and row_count_ change only after both
        // grids are copied.
        return std::span<const TerminalCell>(grid.cells).subspan(grid.rows[r] * columns_, columns_);
    };
    // Shrinking 24 rows to 10 with the cursor on row 23 gives pushed = 14, so old rows 0..13 go to
    // the history, oldest first.
    for (std::size_t r = 0; r < pushed; ++r) scrollback_.push(old_row(primary_, r));
    // `source(r)` gives what new row r shows, or nothing for a new blank row.
    auto copy = [&](Grid& grid, auto&& source) {
        Grid resized;
        resized.cells.assign(new_columns * new_rows, kBlankCell);
        resized.rows.resize(new_rows);
        for (std::size_t r = 0; r < new_rows; ++r) {
            resized.rows[r] = static_cast<std::uint32_t>(r);
            const std::span<const TerminalCell> from = source(r);
            // A shorter source row is padded with blanks and a longer one cut; history lines are
            // stored trimmed, so they are usually padded.
            const std::size_t n = std::min(from.size(), new_columns);
            std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n),
                      resized.cells.begin() + static_cast<std::ptrdiff_t>(r * new_columns));
            // A wide character cut in half at the new edge leaves a blank.
            TerminalCell& edge = resized.cells[r * new_columns + new_columns - 1];
            // Only a row that was actually cut is checked; a row that fits keeps a wide head and
            // its tail together.
            if (from.size() > new_columns && edge.width == 2) edge = kBlankCell;
        }
        grid = std::move(resized);
    };
    copy(primary_, [&](std::size_t r) -> std::span<const TerminalCell> {
        // Row 0 takes the oldest of the pulled lines: with pulled = 6 it reads age 5, and row 5
        // reads age 0, the newest.
        if (r < pulled) return scrollback_.line(pulled - 1 - r);
        // In the shrink example new row 0 shows old row 14; rows past the old row count come out
        // blank.
        const std::size_t from = r - pulled + pushed;
        return from < row_count_ ? old_row(primary_, from) : std::span<const TerminalCell>();
    });
    // The alternate screen neither pushes nor pulls: it stays anchored at the top and loses rows
    // cut from its bottom.
    copy(alternate_,
         [&](std::size_t r) { return r < row_count_ ? old_row(alternate_, r) : std::span<const TerminalCell>(); });
    // The pulled lines are popped only now, after copy has read them from the history; popping
    // first would lose them.
    for (std::size_t i = 0; i < pulled; ++i) scrollback_.pop_newest();
    // Both the cursor and the saved one stay on their text line when the main screen moves.
    auto follow = [&](std::size_t& row_index) { row_index = row_index - std::min(row_index, pushed) + pulled; };
    if (!on_alternate_) follow(cursor_row_);
    follow(saved_primary_.row);
    const std::size_t old_columns = columns_;
    columns_ = new_columns;
    row_count_ = new_rows;
    // New columns get the default stops; the old ones keep what the remote set.
    set_default_tab_stops(old_columns);
    scroll_top_ = 0;
    scroll_bottom_ = row_count_ - 1;
    cursor_row_ = std::min(cursor_row_, row_count_ - 1);
    cursor_col_ = std::min(cursor_col_, columns_ - 1);
    wrap_pending_ = false;
    // Rows and columns may have moved, so the last printed cell is no longer known and REP or a
    // later mark finds nothing.
    has_last_ = false;
    for (SavedCursor* saved : {&saved_primary_, &saved_alternate_}) {
        saved->row = std::min(saved->row, row_count_ - 1);
        saved->col = std::min(saved->col, columns_ - 1);
    }
}

std::span<const TerminalCell> TerminalScreen::row(std::size_t index) const {
    // Screen rows are mapped through the row index, so the returned span is the stored row that
    // currently shows at `index`.
    base::invariant(index < row_count_, "terminal row index is inside the grid");
    return std::span<const TerminalCell>(active().cells).subspan(active().rows[index] * columns_, columns_);
}

std::span<TerminalCell> TerminalScreen::line(std::size_t index) {
    // The mutable view used by the handlers; it does no bounds check, and callers pass rows they
    // have already clamped.
    return std::span<TerminalCell>(active().cells).subspan(active().rows[index] * columns_, columns_);
}

std::span<const TerminalCell> TerminalScreen::scrollback_line(std::size_t age) const {
    // Age 0 is the newest history line, the one just above the screen's top row.
    base::invariant(age < scrollback_.size(), "scrollback age is inside the history");
    return scrollback_.line(age);
}

std::span<const TerminalCell> TerminalScreen::view_row(std::size_t row_index, std::size_t offset) const {
    base::invariant(row_index < row_count_, "terminal row index is inside the grid");
    // `offset` is how far the view is scrolled back: with offset 3, view row 0 shows age 2 and
    // view row 3 shows screen row 0.
    offset = std::min(offset, scrollback_.size());
    if (row_index < offset) return scrollback_.line(offset - 1 - row_index);
    return row(row_index - offset);
}

// Blocks, the spare among them, take what the byte bound leaves after a full index.
constexpr std::size_t kMaxScrollbackBlocks =
    (kScrollbackMaxBytes - kScrollbackMaxLines * 8) / (kScrollbackBlockCells * sizeof(TerminalCell));

// A line costs its cells and its entry in the index. The blocks hold every cell counted here, so
// their bound keeps this one too.
std::size_t TerminalScreen::Scrollback::bytes() const {
    static_assert(sizeof(Line) == 8, "the block bound leaves 8 bytes a line for the index");
    // held_ counts only the cells of lines still held, not the unused ends of blocks.
    return held_ * sizeof(TerminalCell) + lines_.size() * sizeof(Line);
}

void TerminalScreen::Scrollback::push(std::span<const TerminalCell> cells) {
    // Trailing blank cells with default colours are not stored; a fully blank line keeps only its
    // index entry, with length 0.
    std::size_t n = cells.size();
    while (n > 0 && is_default_blank(cells[n - 1])) --n;
    // Making room for the new index entry first keeps the line count at or below
    // kScrollbackMaxLines.
    if (lines_.size() >= kScrollbackMaxLines) drop_oldest();
    // A new block, if one is needed, is made room for before it is allocated.
    if (n > 0 && (blocks_.empty() || used_ + n > kScrollbackBlockCells)) open_block();
    // An empty line before any block names the first block to come.
    const auto block = static_cast<std::uint32_t>(first_block_ + blocks_.size() - (blocks_.empty() ? 0 : 1));
    if (n > 0) {
        std::copy(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(n),
                  blocks_.back().begin() + static_cast<std::ptrdiff_t>(used_));
    }
    // The start fits 16 bits because used_ never exceeds kScrollbackBlockCells, which the
    // static_assert keeps at or below 0xFFFF.
    lines_.push_back(Line{block, static_cast<std::uint16_t>(used_), static_cast<std::uint16_t>(n)});
    ++pushed_;
    used_ += n;
    held_ += n;
    // The cells the next line will likely take were written a whole history ago and left the
    // caches long since; fetching them now takes the wait off the next line feed.
    if (n > 0) {
        const TerminalCell* next = blocks_.back().data() + used_;
        // The range guesses the next line is as long as this one and stops at the block's end;
        // __builtin_prefetch with 1 asks for the lines in order to write them.
        const TerminalCell* end = blocks_.back().data() + std::min(used_ + n, kScrollbackBlockCells);
        for (auto* at = reinterpret_cast<const char*>(next); at < reinterpret_cast<const char*>(end); at += 64)
            __builtin_prefetch(at, 1);
    }
}

// Drops whole oldest lines until either a spare buffer exists or the block count is below
// kMaxScrollbackBlocks; drop_oldest retires emptied blocks, and retire_block turns the first one
// into the spare.
void TerminalScreen::Scrollback::open_block() {
    while (spare_.empty() && blocks_.size() >= kMaxScrollbackBlocks) drop_oldest();
    // A fresh buffer is allocated only when no retired one is waiting; std::exchange then leaves
    // spare_ empty.
    if (spare_.empty()) spare_.resize(kScrollbackBlockCells);
    blocks_.push_back(std::exchange(spare_, {}));
    used_ = 0;
}

// A block without lines goes; its buffer is kept as the spare if there is none.
void TerminalScreen::Scrollback::retire_block(bool oldest) {
    // Only the front or the back block can empty out, since lines leave the history only at its
    // two ends.
    std::vector<TerminalCell>& block = oldest ? blocks_.front() : blocks_.back();
    // If a spare is already held, the retired buffer is simply freed when it is popped.
    if (spare_.empty()) spare_ = std::move(block);
    if (oldest) {
        blocks_.pop_front();
        // Advancing first_block_ keeps the absolute numbers of the remaining blocks pointing at
        // the same buffers.
        ++first_block_;
    } else {
        blocks_.pop_back();
    }
}

void TerminalScreen::Scrollback::drop_oldest() {
    held_ -= lines_.front().length;
    // Front blocks go while the oldest remaining line no longer lives in them; one block always
    // stays, since it is where the next line is written.
    lines_.pop_front();
    while (blocks_.size() > 1 && (lines_.empty() || lines_.front().block != first_block_)) retire_block(true);
    // With no lines left, the kept block is rewritten from its start.
    if (lines_.empty()) used_ = 0;
}

std::span<const TerminalCell> TerminalScreen::Scrollback::line(std::size_t age) const {
    const Line& held = lines_[lines_.size() - 1 - age];
    // An empty line may name a block that was never opened, so it returns without indexing
    // blocks_.
    if (held.length == 0) return {};
    const auto& block = blocks_[static_cast<std::uint32_t>(held.block - first_block_)];
    return std::span<const TerminalCell>(block).subspan(held.start, held.length);
}

void TerminalScreen::Scrollback::pop_newest() {
    // The reverse of push, used by resize to bring the newest lines back onto the screen.
    held_ -= lines_.back().length;
    lines_.pop_back();
    --pushed_;
    // Back blocks that the newest remaining line does not use are retired, keeping at least one.
    auto last_block = [&] { return static_cast<std::uint32_t>(first_block_ + blocks_.size() - 1); };
    while (blocks_.size() > 1 && (lines_.empty() || lines_.back().block != last_block())) retire_block(false);
    // The next push continues right after the newest remaining line, writing over the popped
    // line's cells.
    used_ = lines_.empty() ? 0 : lines_.back().start + lines_.back().length;
}

void TerminalScreen::Scrollback::clear() {
    // Assigning fresh containers frees their buffers instead of keeping the capacity, which
    // clear() would keep.
    blocks_ = decltype(blocks_)();
    spare_ = decltype(spare_)();
    lines_ = decltype(lines_)();
    used_ = held_ = 0;
}

std::vector<std::vector<TerminalCell>> TerminalScreen::rows() const {
    std::vector<std::vector<TerminalCell>> copy;
    // A copy of the active screen, top row first, each row full width.
    copy.reserve(row_count_);
    for (std::size_t i = 0; i < row_count_; ++i) {
        auto cells = row(i);
        copy.emplace_back(cells.begin(), cells.end());
    }
    return copy;
}

// Erased cells take the pen's background, as xterm's do.
TerminalCell TerminalScreen::blank() const {
    // Erasing keeps the pen's colours, not its attributes, as xterm does.
    TerminalCell cell;
    cell.style.fg = style_.fg;
    cell.style.bg = style_.bg;
    return cell;
}

void TerminalScreen::clear_cells(std::span<TerminalCell> cells) {
    // Every erase here fills with blank(), so erased areas keep the pen's colours; fill copies a
    // single cell, computed once.
    std::fill(cells.begin(), cells.end(), blank());
}

// After cells [first, end) of a row changed wholesale, a wide character cut at either edge
// loses its other half.
void TerminalScreen::fix_wide_edges(std::size_t row_index, std::size_t first, std::size_t end) {
    auto cells = line(row_index);
    // Callers run this before they overwrite the range, while cells[first] and cells[end] still
    // show the old halves. A wide character on columns 4-5 with first = 5 loses its head on column
    // 4.
    if (first > 0 && first < columns_ && cells[first].width == 0 && cells[first - 1].width == 2)
        cells[first - 1] = blank();
    // A tail just past the range whose head lies inside it is blanked too.
    if (end < columns_ && cells[end].width == 0) cells[end] = blank();
}

void TerminalScreen::put(char32_t ch, int width) {
    // The wrap is deferred to the next printed character, so text that exactly fills a line does
    // not leave an empty line below it.
    if (wrap_pending_ && autowrap_) {
        cursor_col_ = 0;
        line_feed();
    }
    wrap_pending_ = false;
    if (width == 2 && cursor_col_ + 1 >= columns_) {
        // A wide character does not fit in the last column: it starts the next line.
        if (!autowrap_ || columns_ < 2) {
            // With no room to move it, the wide character is stored as a narrow one.
            width = 1;
        } else {
            // Blanking the last column beforehand leaves neither half of a wide character that
            // touched it.
            fix_wide_edges(cursor_row_, cursor_col_, cursor_col_ + 1);
            line(cursor_row_)[cursor_col_] = blank();
            cursor_col_ = 0;
            line_feed();
        }
    }
    auto cells = line(cursor_row_);
    const std::size_t w = static_cast<std::size_t>(width);
    if (insert_mode_) {
        // Insert mode shifts the row right by the new character's width; cells pushed past the
        // right edge are lost.
        std::copy_backward(cells.begin() + static_cast<std::ptrdiff_t>(cursor_col_),
                           cells.end() - static_cast<std::ptrdiff_t>(w), cells.end());
        // A wide head shifted into the last column has lost its tail, so it goes too.
        if (cells[columns_ - 1].width == 2) cells[columns_ - 1] = blank();
    }
    // Overwriting half of a wide character blanks the other half.
    if (cells[cursor_col_].width == 0 && cursor_col_ > 0) cells[cursor_col_ - 1] = blank();
    // A tail just after the new character's cells loses its head, which is about to be
    // overwritten.
    if (cursor_col_ + w < columns_ && cells[cursor_col_ + w].width == 0) cells[cursor_col_ + w] = blank();
    TerminalCell& cell = cells[cursor_col_];
    cell.ch = ch;
    cell.marks = {};
    cell.style = style_;
    cell.width = static_cast<std::uint8_t>(w);
    if (w == 2) {
        TerminalCell& tail = cells[cursor_col_ + 1];
        // The tail holds no character and width 0, but the pen's style, so its background matches
        // its head's.
        tail = TerminalCell{};
        tail.ch = 0;
        tail.style = style_;
        tail.width = 0;
    }
    // This cell takes later combining marks and is what REP repeats.
    last_row_ = cursor_row_;
    last_col_ = cursor_col_;
    has_last_ = true;
    // With 80 columns, a narrow character on column 79 leaves the cursor on 79 with a wrap
    // pending; the next character first moves to the next line.
    if (cursor_col_ + w >= columns_) {
        // Without autowrap the next character overwrites the last column instead.
        cursor_col_ = columns_ - 1;
        wrap_pending_ = autowrap_;
    } else {
        cursor_col_ += w;
    }
}

void TerminalScreen::attach_mark(char32_t mark) {
    // Marks go to the last printed cell, not the one under the cursor, so a mark after a cursor
    // move still joins its base character.
    if (!has_last_) return;
    TerminalCell& cell = line(last_row_)[last_col_];
    // The first free slot takes the mark; once both are full, later marks are dropped.
    for (char32_t& slot : cell.marks) {
        if (slot == 0) {
            slot = mark;
            return;
        }
    }
}

void TerminalScreen::print(char32_t ch) {
    // SO and SI set shifted_, which picks G1 or G0, and each of those is either the graphics set
    // or the normal one.
    const bool graphics = shifted_ ? g1_graphics_ : g0_graphics_;
    if (graphics) ch = line_drawing(ch);
    const int width = char_width(ch);
    // char_width returns 0 for combining and other zero-width characters, so they never take a
    // cell of their own.
    if (width == 0) {
        attach_mark(ch);
        return;
    }
    put(ch, width);
}

void TerminalScreen::print_ascii(std::string_view run) {
    // Insert mode and the graphics set need put's shifting and print's mapping, so they go one
    // character at a time.
    if (insert_mode_ || (shifted_ ? g1_graphics_ : g0_graphics_)) {
        for (char c : run) print(static_cast<unsigned char>(c));
        return;
    }
    while (!run.empty()) {
        // A pending wrap or a cursor on the last column goes through put, which handles wrapping
        // and the pending state.
        if (wrap_pending_ || cursor_col_ + 1 >= columns_) {
            put(static_cast<unsigned char>(run.front()), 1);
            run.remove_prefix(1);
            continue;
        }
        // Up to the last column but one; the last column takes the pending-wrap path.
        const std::size_t n = std::min(run.size(), columns_ - 1 - cursor_col_);
        auto cells = line(cursor_row_);
        // Overwriting half of a wide character blanks the other half.
        if (cells[cursor_col_].width == 0 && cursor_col_ > 0) cells[cursor_col_ - 1] = blank();
        // cursor_col_ + n is at most the last column, so this reads the cell just after the run
        // without going past the row.
        if (cells[cursor_col_ + n].width == 0) cells[cursor_col_ + n] = blank();
        TerminalCell* cell = cells.data() + cursor_col_;
        // The pen is copied once for the run, since nothing inside the loop can change it.
        const CellStyle style = style_;
        for (std::size_t i = 0; i < n; ++i) {
            cell[i].ch = static_cast<unsigned char>(run[i]);
            cell[i].marks = {};
            cell[i].style = style;
            cell[i].width = 1;
        }
        cursor_col_ += n;
        last_row_ = cursor_row_;
        // The last printed cell is the run's final one, one column before the new cursor.
        last_col_ = cursor_col_ - 1;
        has_last_ = true;
        run.remove_prefix(n);
    }
}

void TerminalScreen::scroll_up(std::size_t top, std::size_t bottom, std::size_t count) {
    const std::size_t height = bottom - top + 1;
    // Counts larger than the region clear all of it.
    count = std::min(count, height);
    auto first = active().rows.begin() + static_cast<std::ptrdiff_t>(top);
    // Only the row index moves: in the region 0..23 with count 1, old row 0's stored row ends up
    // at position 23 and is cleared.
    std::rotate(first, first + static_cast<std::ptrdiff_t>(count), first + static_cast<std::ptrdiff_t>(height));
    for (std::size_t r = bottom + 1 - count; r <= bottom; ++r) clear_cells(line(r));
}

void TerminalScreen::scroll_down(std::size_t top, std::size_t bottom, std::size_t count) {
    const std::size_t height = bottom - top + 1;
    count = std::min(count, height);
    auto first = active().rows.begin() + static_cast<std::ptrdiff_t>(top);
    // Rotating by height - count brings the bottom `count` stored rows to the region's top, where
    // they are cleared.
    std::rotate(first, first + static_cast<std::ptrdiff_t>(height - count),
                first + static_cast<std::ptrdiff_t>(height));
    for (std::size_t r = top; r < top + count; ++r) clear_cells(line(r));
}

// Scrolls the region, keeping what leaves the top of the main screen in the history. A region
// that starts lower keeps nothing, as in xterm: it is a program's status area or split view.
void TerminalScreen::scroll_region_up(std::size_t count) {
    if (!on_alternate_ && scroll_top_ == 0) {
        // When the scroll region starts at the top, at most the region's height can leave the
        // screen, so a larger count pushes only that many lines.
        const std::size_t leaving = std::min(count, scroll_bottom_ + 1);
        // The rows are pushed before scroll_up, which rotates and clears them.
        for (std::size_t r = 0; r < leaving; ++r) scrollback_.push(row(r));
    }
    scroll_up(scroll_top_, scroll_bottom_, count);
}

void TerminalScreen::line_feed() {
    // A cursor below the region never reaches scroll_bottom_, so it moves down to the last row and
    // stays there without scrolling.
    if (cursor_row_ == scroll_bottom_) {
        scroll_region_up(1);
        // The rotation moved the row index, so last_row_ no longer names the printed cell if it
        // sat inside the region.
        if (has_last_ && last_row_ >= scroll_top_ && last_row_ <= scroll_bottom_) has_last_ = false;
    } else if (cursor_row_ + 1 < row_count_) {
        ++cursor_row_;
    }
}

void TerminalScreen::reverse_index() {
    wrap_pending_ = false;
    // A cursor above the region only moves up until row 0.
    if (cursor_row_ == scroll_top_) {
        scroll_down(scroll_top_, scroll_bottom_, 1);
        has_last_ = false;
    } else if (cursor_row_ > 0) {
        --cursor_row_;
    }
}

void TerminalScreen::move_to(std::size_t row_index, std::size_t col) {
    // Every cursor jump clamps to the grid and drops a pending wrap.
    cursor_row_ = std::min(row_index, row_count_ - 1);
    cursor_col_ = std::min(col, columns_ - 1);
    wrap_pending_ = false;
}

// CUP and VPA count from the scroll region's top in origin mode and stay inside it.
void TerminalScreen::move_to_origin_relative(std::size_t row_index, std::size_t col) {
    if (origin_mode_) {
        // With the region 5..20 in origin mode, "CSI 3;1 H" gives row_index 2 and lands on row 7;
        // rows past the region stay on row 20.
        move_to(std::min(scroll_top_ + row_index, scroll_bottom_), col);
    } else {
        move_to(row_index, col);
    }
}

void TerminalScreen::erase_line(std::uint32_t mode) {
    auto cells = line(cursor_row_);
    std::size_t first = 0;
    std::size_t end = columns_;
    // With the cursor on column 10, mode 0 clears 10 to the end, mode 1 clears 0 to 10, and mode 2
    // clears the whole row.
    if (mode == 0) first = cursor_col_;
    if (mode == 1) end = cursor_col_ + 1;
    // Unknown modes return here, after the range is worked out but before anything changes.
    if (mode > 2) return;
    fix_wide_edges(cursor_row_, first, end);
    clear_cells(cells.subspan(first, end - first));
    wrap_pending_ = false;
}

void TerminalScreen::erase_display(std::uint32_t mode) {
    if (mode == 0) {
        // Mode 0 clears from the cursor to the end of its row and then every row below it.
        erase_line(0);
        for (std::size_t r = cursor_row_ + 1; r < row_count_; ++r) clear_cells(line(r));
    } else if (mode == 1) {
        for (std::size_t r = 0; r < cursor_row_; ++r) clear_cells(line(r));
        // Mode 1 clears every row above and then the cursor row up to and including the cursor.
        erase_line(1);
    } else if (mode == 2) {
        for (std::size_t r = 0; r < row_count_; ++r) clear_cells(line(r));
    } else if (mode == 3) {
        // Only the history, as xterm does: `clear` sends 2 J before it.
        scrollback_.clear();
    }
    // Each mode clears has_last_, including 3 and any unknown mode.
    has_last_ = false;
}

void TerminalScreen::insert_cells(std::size_t count) {
    auto cells = line(cursor_row_);
    // With 80 columns and the cursor on 78, a count of 5 becomes 2.
    count = std::min(count, columns_ - cursor_col_);
    // With first and end both on the cursor, a wide character split at the cursor loses both
    // halves before the shift.
    fix_wide_edges(cursor_row_, cursor_col_, cursor_col_);
    std::copy_backward(cells.begin() + static_cast<std::ptrdiff_t>(cursor_col_),
                       cells.end() - static_cast<std::ptrdiff_t>(count), cells.end());
    clear_cells(cells.subspan(cursor_col_, count));
    // A wide head shifted into the last column has lost its tail to the edge.
    if (cells[columns_ - 1].width == 2) cells[columns_ - 1] = blank();
    wrap_pending_ = false;
}

void TerminalScreen::delete_cells(std::size_t count) {
    auto cells = line(cursor_row_);
    count = std::min(count, columns_ - cursor_col_);
    // This clears the head of a wide character whose tail is at the cursor and the tail of one
    // whose head is deleted.
    fix_wide_edges(cursor_row_, cursor_col_, cursor_col_ + count);
    std::copy(cells.begin() + static_cast<std::ptrdiff_t>(cursor_col_ + count), cells.end(),
              cells.begin() + static_cast<std::ptrdiff_t>(cursor_col_));
    // The freed cells at the right end take the pen's background.
    clear_cells(cells.subspan(columns_ - count, count));
    // After the shift, a tail left at the cursor has no head in front of it.
    if (cells[cursor_col_].width == 0) cells[cursor_col_] = blank();
    wrap_pending_ = false;
}

void TerminalScreen::insert_lines(std::size_t count) {
    // Lines are only inserted or deleted while the cursor is inside the scroll region.
    if (cursor_row_ < scroll_top_ || cursor_row_ > scroll_bottom_) return;
    // Rows from the cursor to the region's bottom move down; those pushed past the bottom are
    // lost, not kept in the history.
    scroll_down(cursor_row_, scroll_bottom_, count);
    cursor_col_ = 0;
    wrap_pending_ = false;
    has_last_ = false;
}

void TerminalScreen::delete_lines(std::size_t count) {
    if (cursor_row_ < scroll_top_ || cursor_row_ > scroll_bottom_) return;
    // Deleted lines are lost and the region's bottom rows come in blank; unlike scroll_region_up,
    // nothing goes to the history.
    scroll_up(cursor_row_, scroll_bottom_, count);
    cursor_col_ = 0;
    wrap_pending_ = false;
    has_last_ = false;
}

void TerminalScreen::tab_forward(std::size_t count) {
    wrap_pending_ = false;
    // With stops at 8 and 16 and the cursor on column 3, one step lands on 8 and two on 16;
    // without a further stop the cursor stops on the last column.
    while (count-- > 0 && cursor_col_ + 1 < columns_) {
        do {
            ++cursor_col_;
        } while (cursor_col_ + 1 < columns_ && !tab_stops_[cursor_col_]);
    }
}

void TerminalScreen::tab_backward(std::size_t count) {
    wrap_pending_ = false;
    // Without an earlier stop the cursor stops on column 0.
    while (count-- > 0 && cursor_col_ > 0) {
        do {
            --cursor_col_;
        } while (cursor_col_ > 0 && !tab_stops_[cursor_col_]);
    }
}

void TerminalScreen::save_cursor() {
    // Each screen has its own slot, so saving on the alternate screen leaves the main screen's
    // saved cursor alone.
    SavedCursor& saved = alternate_screen() ? saved_alternate_ : saved_primary_;
    saved = SavedCursor{cursor_row_,  cursor_col_,  wrap_pending_, style_,
                        origin_mode_, g0_graphics_, g1_graphics_,  shifted_};
}

void TerminalScreen::restore_cursor() {
    const SavedCursor& saved = alternate_screen() ? saved_alternate_ : saved_primary_;
    // The saved position is clamped, so a restore after a shrink stays inside the grid.
    cursor_row_ = std::min(saved.row, row_count_ - 1);
    cursor_col_ = std::min(saved.col, columns_ - 1);
    wrap_pending_ = saved.wrap_pending;
    style_ = saved.style;
    origin_mode_ = saved.origin;
    g0_graphics_ = saved.g0_graphics;
    g1_graphics_ = saved.g1_graphics;
    shifted_ = saved.shifted;
}

void TerminalScreen::switch_screen(bool alternate, bool clear) {
    if (alternate == on_alternate_) return;
    // on_alternate_ changes first, so `clear` empties the screen being switched to.
    on_alternate_ = alternate;
    // last_row_ and last_col_ refer to the other grid.
    has_last_ = false;
    if (clear) {
        for (std::size_t r = 0; r < row_count_; ++r) clear_cells(line(r));
    }
}

void TerminalScreen::reset() {
    style_ = CellStyle{};
    // The switch comes first, so the cleared grids and the cursor belong to the main screen.
    switch_screen(false, false);
    make_grid(primary_);
    make_grid(alternate_);
    cursor_row_ = 0;
    cursor_col_ = 0;
    wrap_pending_ = false;
    scroll_top_ = 0;
    scroll_bottom_ = row_count_ - 1;
    origin_mode_ = false;
    autowrap_ = true;
    insert_mode_ = false;
    g0_graphics_ = g1_graphics_ = shifted_ = false;
    set_default_tab_stops(0);
    saved_primary_ = saved_alternate_ = SavedCursor{};
    modes_ = TerminalModes{};
    scrollback_.clear();
    has_last_ = false;
}

void TerminalScreen::reply(std::string_view text) {
    // A reply that would go past kMaxReplyBytes is dropped whole, so the queue never holds part of
    // a reply.
    if (replies_.size() + text.size() <= kMaxReplyBytes) replies_ += text;
}

void TerminalScreen::execute(std::uint8_t control) {
    switch (control) {
        case 0x08:
            wrap_pending_ = false;
            if (cursor_col_ > 0) --cursor_col_;
            break;
        case 0x09: tab_forward(1); break;
        // LF, VT and FF all move down without returning to column 0.
        case 0x0A:
        case 0x0B:
        case 0x0C:
            wrap_pending_ = false;
            line_feed();
            break;
        case 0x0D:
            cursor_col_ = 0;
            wrap_pending_ = false;
            break;
        // SO and SI choose between G1 and G0 for the characters that follow.
        case 0x0E: shifted_ = true; break;
        case 0x0F: shifted_ = false; break;
        case 0x84:  // IND
            wrap_pending_ = false;
            line_feed();
            break;
        case 0x85:  // NEL
            cursor_col_ = 0;
            wrap_pending_ = false;
            line_feed();
            break;
        // The stop is set at the cursor's column; tab_stops_ always has columns_ entries.
        case 0x88: tab_stops_[cursor_col_] = true; break;  // HTS
        case 0x8D: reverse_index(); break;                 // RI
        default: break;
    }
}

void TerminalScreen::esc_dispatch(const vtparse::Sequence& seq) {
    if (has_intermediate(seq, '(') || has_intermediate(seq, ')')) {
        // "ESC ( 0" selects the graphics set for G0 and "ESC ) 0" for G1; any other final selects
        // the normal set.
        const bool graphics = seq.final == '0';
        (has_intermediate(seq, '(') ? g0_graphics_ : g1_graphics_) = graphics;
        return;
    }
    if (has_intermediate(seq, '#')) {
        if (seq.final == '8') {  // DECALN: the screen filled with E
            for (std::size_t r = 0; r < row_count_; ++r)
                for (TerminalCell& cell : line(r)) cell = TerminalCell{U'E', {}, CellStyle{}, 1};
            move_to(0, 0);
        }
        return;
    }
    // Any other sequence with intermediates is ignored.
    if (!seq.intermediates.empty()) return;
    switch (seq.final) {
        case '7': save_cursor(); break;
        case '8': restore_cursor(); break;
        // ESC D, E and H are the 7-bit forms of IND, NEL and HTS, so they reuse execute's
        // handling.
        case 'D': execute(0x84); break;
        case 'E': execute(0x85); break;
        case 'H': execute(0x88); break;
        case 'M': reverse_index(); break;
        case 'c': reset(); break;
        case '=': modes_.application_keypad = true; break;
        case '>': modes_.application_keypad = false; break;
        default: break;
    }
}

void TerminalScreen::osc_dispatch(std::string_view payload, bool) {
    // Only OSC 0 and OSC 2 are used, and both set the title; the text after the first ';' is the
    // title, passed through base::to_valid_utf8.
    const std::size_t semicolon = payload.find(';');
    if (semicolon == std::string_view::npos) return;
    const std::string_view command = payload.substr(0, semicolon);
    if (command != "0" && command != "2") return;
    std::string title = base::to_valid_utf8(payload.substr(semicolon + 1));
    if (title.size() > kMaxTitleBytes) {
        // The cut backs up over UTF-8 continuation bytes (10xxxxxx) to a character's first byte,
        // so a character split by the limit is dropped whole.
        std::size_t cut = kMaxTitleBytes;
        while (cut > 0 && (static_cast<unsigned char>(title[cut]) & 0xC0) == 0x80) --cut;
        title.resize(cut);
    }
    title_ = std::move(title);
}

void TerminalScreen::set_mode(const vtparse::Sequence& seq, bool on) {
    const bool dec = has_intermediate(seq, '?');
    // Each parameter is applied in turn, so "CSI ? 1049 ; 25 h" switches screens and then shows
    // the cursor.
    for (std::size_t i = 0; i < seq.params.size(); ++i) {
        const std::uint32_t mode = seq.params.value_or(i, 0);
        // Without '?', only insert mode (4) is handled.
        if (!dec) {
            if (mode == 4) insert_mode_ = on;
            continue;
        }
        switch (mode) {
            case 1: modes_.application_cursor = on; break;
            case 6:
                origin_mode_ = on;
                // Setting or clearing origin mode homes the cursor, to the region's top in origin
                // mode and to row 0 otherwise.
                move_to_origin_relative(0, 0);
                break;
            case 7:
                autowrap_ = on;
                if (!on) wrap_pending_ = false;
                break;
            case 25: modes_.cursor_visible = on; break;
            case 47: switch_screen(on, false); break;
            case 1047:
                // Leaving with 1047 clears the alternate screen first, so it starts empty the next
                // time it shows.
                if (!on && alternate_screen())
                    for (std::size_t r = 0; r < row_count_; ++r) clear_cells(line(r));
                switch_screen(on, false);
                break;
            case 1048: on ? save_cursor() : restore_cursor(); break;
            case 1049:
                if (on) {
                    // The cursor is saved while the main screen is still active, so it goes to
                    // saved_primary_.
                    save_cursor();
                    switch_screen(true, true);
                } else {
                    switch_screen(false, false);
                    // The restore comes after the switch back, so it reads saved_primary_, the
                    // slot the entering branch filled.
                    restore_cursor();
                }
                break;
            case 2004: modes_.bracketed_paste = on; break;
            default: break;
        }
    }
}

void TerminalScreen::csi_dispatch(const vtparse::Sequence& seq) {
    const vtparse::Params& params = seq.params;
    const std::string_view inter = seq.intermediates;
    // Mode sets and resets go to set_mode whatever their intermediates.
    if (seq.final == 'h' || seq.final == 'l') {
        set_mode(seq, seq.final == 'h');
        return;
    }
    if (inter == ">" && seq.final == 'c') {
        reply("\x1b[>41;100;0c");
        return;
    }
    // The pen, the modes, the scroll region and the character sets reset, but the screen, the
    // cursor position and the history stay.
    if (inter == "!" && seq.final == 'p') {  // DECSTR: modes and pen, not the screen
        style_ = CellStyle{};
        origin_mode_ = false;
        autowrap_ = true;
        insert_mode_ = false;
        modes_ = TerminalModes{};
        scroll_top_ = 0;
        scroll_bottom_ = row_count_ - 1;
        g0_graphics_ = g1_graphics_ = shifted_ = false;
        return;
    }
    if (!inter.empty() && inter != "?") return;
    // With '?', only J and K are handled, as plain erases.
    if (inter == "?" && seq.final != 'J' && seq.final != 'K') return;
    const std::size_t last_row = row_count_ - 1;
    const std::size_t last_col = columns_ - 1;
    const std::size_t n = count_param(params, 0);
    switch (seq.final) {
        case 'A': {
            // With the region 5..20 and the cursor on 10, "CSI 8 A" stops on row 5; a cursor above
            // the region stops on row 0.
            const std::size_t limit = cursor_row_ >= scroll_top_ ? scroll_top_ : 0;
            move_to(cursor_row_ - std::min(cursor_row_ - limit, n), cursor_col_);
            break;
        }
        case 'B':
        case 'e': {
            // A cursor inside or above the region stops at the region's bottom; one below it stops
            // at the last row.
            const std::size_t limit = cursor_row_ <= scroll_bottom_ ? scroll_bottom_ : last_row;
            move_to(std::min(cursor_row_ + n, limit), cursor_col_);
            break;
        }
        case 'C':
        case 'a': move_to(cursor_row_, std::min(cursor_col_ + n, last_col)); break;
        // Subtracting at most the cursor's column keeps the result from going below 0.
        case 'D': move_to(cursor_row_, cursor_col_ - std::min(cursor_col_, n)); break;
        case 'E': {
            const std::size_t limit = cursor_row_ <= scroll_bottom_ ? scroll_bottom_ : last_row;
            move_to(std::min(cursor_row_ + n, limit), 0);
            break;
        }
        case 'F': {
            const std::size_t limit = cursor_row_ >= scroll_top_ ? scroll_top_ : 0;
            move_to(cursor_row_ - std::min(cursor_row_ - limit, n), 0);
            break;
        }
        case 'G':
        // n counts from 1, so "CSI 10 G" goes to column 9; move_to clamps columns past the edge.
        case '`': move_to(cursor_row_, n - 1); break;
        case 'H':
        // Both coordinates count from 1 and go through count_param, so a 0 or missing value means
        // the first row or column.
        case 'f': move_to_origin_relative(n - 1, count_param(params, 1) - 1); break;
        case 'd': move_to_origin_relative(n - 1, cursor_col_); break;
        case 'I': tab_forward(n); break;
        case 'Z': tab_backward(n); break;
        case 'J': erase_display(params.value_or(0, 0)); break;
        case 'K': erase_line(params.value_or(0, 0)); break;
        case 'X': {
            // The cells are erased in place without shifting the rest of the row.
            const std::size_t count = std::min(n, columns_ - cursor_col_);
            fix_wide_edges(cursor_row_, cursor_col_, cursor_col_ + count);
            clear_cells(line(cursor_row_).subspan(cursor_col_, count));
            wrap_pending_ = false;
            break;
        }
        case '@': insert_cells(n); break;
        case 'P': delete_cells(n); break;
        case 'L': insert_lines(n); break;
        case 'M': delete_lines(n); break;
        case 'S':
            scroll_region_up(n);
            has_last_ = false;
            break;
        case 'T':
            // Only a call with at most one parameter scrolls.
            if (params.size() <= 1) {  // with more parameters it is a mouse-tracking request
                scroll_down(scroll_top_, scroll_bottom_, n);
                has_last_ = false;
            }
            break;
        case 'b':  // REP: the last character again
            if (has_last_) {
                const TerminalCell& last = line(last_row_)[last_col_];
                const char32_t ch = last.ch;
                // The repeated cell's character and width are used, but its marks are not copied.
                const int width = last.width == 2 ? 2 : 1;
                // The count is capped at the screen's cell count, more than enough to fill the
                // screen.
                for (std::size_t i = 0; i < std::min(n, columns_ * row_count_); ++i) put(ch, width);
            }
            break;
        case 'g': {
            const std::uint32_t mode = params.value_or(0, 0);
            // Mode 0 clears the stop at the cursor's column and mode 3 clears every stop; other
            // modes do nothing.
            if (mode == 0) tab_stops_[cursor_col_] = false;
            if (mode == 3) std::fill(tab_stops_.begin(), tab_stops_.end(), false);
            break;
        }
        case 'r': {
            const std::size_t top = count_param(params, 0) - 1;
            const std::size_t bottom =
                std::min<std::size_t>(params.value_or(1, 0) == 0 ? row_count_ : params.value_or(1, 0), row_count_) - 1;
            // A region must span at least two rows; otherwise the request is ignored and the
            // region and cursor stay.
            if (top < bottom) {
                scroll_top_ = top;
                scroll_bottom_ = bottom;
                move_to_origin_relative(0, 0);
            }
            break;
        }
        case 's': save_cursor(); break;
        case 'u': restore_cursor(); break;
        case 'm': select_graphic_rendition(params); break;
        case 'c':
            if (params.value_or(0, 0) == 0) reply("\x1b[?62;22c");
            break;
        case 'n':
            if (params.value_or(0, 0) == 5) {
                reply("\x1b[0n");
            } else if (params.value_or(0, 0) == 6) {
                const std::size_t report_row =
                    origin_mode_ ? cursor_row_ - std::min(cursor_row_, scroll_top_) : cursor_row_;
                reply("\x1b[" + std::to_string(report_row + 1) + ";" + std::to_string(cursor_col_ + 1) + "R");
            }
            break;
        default: break;
    }
}

void TerminalScreen::select_graphic_rendition(const vtparse::Params& params) {
    // "CSI m" with no parameters resets the pen, the same as "CSI 0 m".
    if (params.empty()) {
        style_ = CellStyle{};
        return;
    }
    using namespace cell_attr;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::uint32_t v = params.value_or(i, 0);
        switch (v) {
            case 0: style_ = CellStyle{}; break;
            case 1: style_.attrs |= kBold; break;
            case 2: style_.attrs |= kFaint; break;
            case 3: style_.attrs |= kItalic; break;
            case 4: style_.attrs |= kUnderline; break;
            case 5:
            case 6: style_.attrs |= kBlink; break;
            case 7: style_.attrs |= kInverse; break;
            case 8: style_.attrs |= kInvisible; break;
            case 9: style_.attrs |= kStrike; break;
            case 21: style_.attrs |= kUnderline; break;
            // 22 clears both bold and faint.
            case 22: style_.attrs &= static_cast<std::uint16_t>(~(kBold | kFaint)); break;
            case 23: style_.attrs &= static_cast<std::uint16_t>(~kItalic); break;
            case 24: style_.attrs &= static_cast<std::uint16_t>(~kUnderline); break;
            case 25: style_.attrs &= static_cast<std::uint16_t>(~kBlink); break;
            case 27: style_.attrs &= static_cast<std::uint16_t>(~kInverse); break;
            case 28: style_.attrs &= static_cast<std::uint16_t>(~kInvisible); break;
            case 29: style_.attrs &= static_cast<std::uint16_t>(~kStrike); break;
            case 39: style_.fg = CellColor::default_color(); break;
            case 49: style_.bg = CellColor::default_color(); break;
            case 38:
            case 48: {
                std::size_t used = 0;
                if (auto color = extended_color(params, i, used)) (v == 38 ? style_.fg : style_.bg) = *color;
                // Skipping the parameters extended_color consumed keeps them from being read as
                // SGR codes of their own.
                i += used;
                break;
            }
            default:
                if (v >= 30 && v <= 37) style_.fg = CellColor::indexed(static_cast<std::uint8_t>(v - 30));
                if (v >= 40 && v <= 47) style_.bg = CellColor::indexed(static_cast<std::uint8_t>(v - 40));
                // The bright codes map onto indices 8-15: 91 gives 91 - 82 = 9, and 101 gives
                // background 9.
                if (v >= 90 && v <= 97) style_.fg = CellColor::indexed(static_cast<std::uint8_t>(v - 82));
                if (v >= 100 && v <= 107) style_.bg = CellColor::indexed(static_cast<std::uint8_t>(v - 92));
                break;
        }
    }
}

}  // namespace remote
