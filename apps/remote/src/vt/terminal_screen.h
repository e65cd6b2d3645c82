#pragma once
// The terminal of an SSH session: the xterm subset that full-screen programs use, over a grid
// of cells with a cursor, fed with the remote side's output. Pure: bytes in, cells out; the
// answers to queries wait in take_replies() for the caller to send. Lives on the UI thread,
// which both feeds and reads it; nothing locks it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vtparse/parser.h"
#include "vt/terminal_cell.h"

namespace remote {

// Larger sizes are reduced to these: 1000 columns by 500 rows, 14 MB of cells for each of the
// two screens (28 bytes a cell).
inline constexpr std::size_t kMaxTerminalColumns = 1000;
inline constexpr std::size_t kMaxTerminalRows = 500;
// A longer window title is cut at a character boundary.
inline constexpr std::size_t kMaxTitleBytes = 256;
// Unsent answers beyond this are dropped, so a remote that only asks cannot grow them.
inline constexpr std::size_t kMaxReplyBytes = 4096;
// The history drops its oldest lines past either bound. More lines than anyone scrolls back through,
inline constexpr std::size_t kScrollbackMaxLines = 10'000;
// and bytes enough for them all at 80 full columns, so 1000-column ones cannot take 280 MB.
inline constexpr std::size_t kScrollbackMaxBytes = std::size_t{32} << 20;

// Modes programs switch that the caller needs: keys, paste and the cursor's look.
struct TerminalModes {
    bool application_cursor = false;  // arrows send ESC O x
    bool application_keypad = false;
    bool bracketed_paste = false;
    bool cursor_visible = true;
    friend constexpr bool operator==(const TerminalModes&, const TerminalModes&) = default;
};

class TerminalScreen final : public vtparse::Handler {
public:
    // Sizes are kept within 1 and the limits above. All cells blank, cursor at (0, 0).
    TerminalScreen(std::uint16_t columns, std::uint16_t rows);

    // One chunk of remote output of any length. A sequence or a UTF-8 character split across
    // chunks is completed by the next chunk.
    void feed(std::string_view bytes);
    // A new size. The main screen keeps the line its cursor is on: fewer rows push the top lines
    // into the history, more rows bring the newest history lines back above. The alternate
    // screen keeps its top-left content, as full-screen programs redraw anyway. Rows are cut or
    // extended at the right edge, the scroll region becomes the whole screen and the cursor
    // stays inside.
    void resize(std::uint16_t columns, std::uint16_t rows);

    std::size_t columns() const { return columns_; }
    std::size_t row_count() const { return row_count_; }
    // In 0 .. columns(). After a character in the last column the cursor stays there with a
    // wrap pending: the next character starts the next line.
    std::size_t cursor_col() const { return cursor_col_; }
    bool wrap_pending() const { return wrap_pending_; }
    // In 0 .. row_count().
    std::size_t cursor_row() const { return cursor_row_; }
    // What characters printed from now on get.
    const CellStyle& style() const { return style_; }
    const TerminalModes& modes() const { return modes_; }
    bool alternate_screen() const { return on_alternate_; }
    // The last title the remote set (OSC 0 or 2), valid UTF-8.
    const std::string& title() const { return title_; }
    // Answers to device-attribute and status queries, oldest first; taking them empties them.
    std::string take_replies() { return std::exchange(replies_, {}); }

    // Row `index` (0 = top) of the screen shown, without copying; valid until the next feed().
    std::span<const TerminalCell> row(std::size_t index) const;
    const TerminalCell& cell(std::size_t row_index, std::size_t column) const { return row(row_index)[column]; }
    // A copy of every row, top first.
    std::vector<std::vector<TerminalCell>> rows() const;

    // The history: lines that scrolled off the top of the main screen while the scroll region
    // started at its first row. Age 0 is the newest, the line just above the top row. A line
    // lacks its trailing default blanks, and keeps the width it had when it left, so it can be
    // shorter or longer than columns(); missing cells read as kBlankCell. Valid until the next
    // feed() or resize().
    std::size_t scrollback_size() const { return scrollback_.size(); }
    std::span<const TerminalCell> scrollback_line(std::size_t age) const;
    // Screen row `row` as shown scrolled back by `offset` lines (0 is the live screen; more than
    // scrollback_size() shows the oldest line on top): the rows above the live screen come from
    // the history, with its lengths.
    std::span<const TerminalCell> view_row(std::size_t row, std::size_t offset) const;
    // The history's cells and index entries. The storage they lie in also keeps within
    // kScrollbackMaxBytes, and is larger by the free part of the newest block, one spare block
    // and block ends too short for the line that came next.
    std::size_t scrollback_bytes() const { return scrollback_.bytes(); }
    // Lines that ever went into the history and stayed there or left it at its old end; the
    // count numbers lines for the life of the screen (the top row is line scrollback_pushed()).
    std::uint64_t scrollback_pushed() const { return scrollback_.pushed(); }

    // Parser callbacks.
    void print(char32_t ch) override;
    void print_ascii(std::string_view run) override;
    void execute(std::uint8_t control) override;
    void csi_dispatch(const vtparse::Sequence& seq) override;
    void esc_dispatch(const vtparse::Sequence& seq) override;
    void osc_dispatch(std::string_view payload, bool truncated) override;

private:
    // One screen's cells. Screen row i is stored at rows[i]: scrolling rotates the row indexes,
    // not the cells.
    struct Grid {
        std::vector<TerminalCell> cells;
        std::vector<std::uint32_t> rows;
    };
    // The history's cells lie in blocks of equal size, written in order: a line goes where the
    // last one ended, or starts the next block, which takes the buffer of the oldest block once
    // its lines are gone. Once the history is full a line feed neither allocates nor frees.
    class Scrollback {
    public:
        void push(std::span<const TerminalCell> cells);
        std::span<const TerminalCell> line(std::size_t age) const;
        void pop_newest();
        void clear();
        std::size_t size() const { return lines_.size(); }
        std::size_t bytes() const;
        std::uint64_t pushed() const { return pushed_; }

    private:
        struct Line {
            std::uint32_t block;  // counts on across retired blocks, wrapping
            std::uint16_t start;
            std::uint16_t length;
        };
        void open_block();
        void retire_block(bool oldest);
        void drop_oldest();

        std::deque<std::vector<TerminalCell>> blocks_;
        std::vector<TerminalCell> spare_;  // a retired block's buffer, kept for the next block
        std::uint32_t first_block_ = 0;    // the number of blocks_.front()
        std::size_t used_ = 0;             // cells written in blocks_.back()
        std::deque<Line> lines_;
        std::size_t held_ = 0;  // cells of all lines
        std::uint64_t pushed_ = 0;
    };
    struct SavedCursor {
        std::size_t row = 0;
        std::size_t col = 0;
        bool wrap_pending = false;
        CellStyle style;
        bool origin = false;
        bool g0_graphics = false;
        bool g1_graphics = false;
        bool shifted = false;
    };

    void make_grid(Grid& grid) const;
    void set_default_tab_stops(std::size_t from);
    Grid& active() { return on_alternate_ ? alternate_ : primary_; }
    const Grid& active() const { return on_alternate_ ? alternate_ : primary_; }
    std::span<TerminalCell> line(std::size_t index);
    TerminalCell blank() const;
    void put(char32_t ch, int width);
    void attach_mark(char32_t mark);
    void clear_cells(std::span<TerminalCell> cells);
    void fix_wide_edges(std::size_t row, std::size_t first, std::size_t end);
    void line_feed();
    void reverse_index();
    void scroll_up(std::size_t top, std::size_t bottom, std::size_t count);
    void scroll_region_up(std::size_t count);
    void scroll_down(std::size_t top, std::size_t bottom, std::size_t count);
    void move_to(std::size_t row, std::size_t col);
    void move_to_origin_relative(std::size_t row, std::size_t col);
    void erase_display(std::uint32_t mode);
    void erase_line(std::uint32_t mode);
    void insert_cells(std::size_t count);
    void delete_cells(std::size_t count);
    void insert_lines(std::size_t count);
    void delete_lines(std::size_t count);
    void tab_forward(std::size_t count);
    void tab_backward(std::size_t count);
    void set_mode(const vtparse::Sequence& seq, bool on);
    void switch_screen(bool alternate, bool clear);
    void save_cursor();
    void restore_cursor();
    void reset();
    void reply(std::string_view text);
    void select_graphic_rendition(const vtparse::Params& params);

    std::size_t columns_;
    std::size_t row_count_;
    Grid primary_;
    Grid alternate_;
    // Which grid shows; a flag, not a pointer, so the screen can be moved.
    bool on_alternate_ = false;
    std::size_t cursor_col_ = 0;
    std::size_t cursor_row_ = 0;
    bool wrap_pending_ = false;
    CellStyle style_;
    std::size_t scroll_top_ = 0;
    std::size_t scroll_bottom_ = 0;  // inclusive
    bool origin_mode_ = false;
    bool autowrap_ = true;
    bool insert_mode_ = false;
    bool g0_graphics_ = false;  // G0 is the DEC line-drawing set
    bool g1_graphics_ = false;
    bool shifted_ = false;  // SO: G1 is in use
    std::vector<bool> tab_stops_;
    SavedCursor saved_primary_;
    SavedCursor saved_alternate_;
    TerminalModes modes_;
    Scrollback scrollback_;
    std::string title_;
    std::string replies_;
    // Where the last character went, for combining marks that follow it.
    std::size_t last_row_ = 0;
    std::size_t last_col_ = 0;
    bool has_last_ = false;
    vtparse::Parser parser_;
};

}  // namespace remote
