/*
 * Tests TerminalScreen by feeding it byte strings and comparing a text rendering of the grid and
 * cursor with expected strings. Most cases are Trace tables grouped by feature and run through
 * expect_traces. The same tables are replayed split at every byte, to show that feed keeps its
 * parser state between calls. Further tests cover size limits, resize, the scrollback history and
 * its two bounds, the view above the screen, SGR styling, erased-cell colours, mode flags, query
 * replies, the window title and the detached rows() copy.
 */
#include "vt/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt/cell_text.h"

namespace remote {
namespace {

// The screen as text: rows joined by '|' with trailing blanks trimmed (second halves of wide
// characters left out, combining marks kept), then the cursor, with '~' when a wrap is pending.
std::string render(const TerminalScreen& screen) {
    std::string out;
    for (std::size_t r = 0; r < screen.row_count(); ++r) {
        std::string line;
        for (const TerminalCell& cell : screen.row(r)) append_cell_text(line, cell);
        // For an all-blank line find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "|";
    }
    // The cursor is zero-based: CSI 2;3H followed by one printed character renders as @1,3.
    out += " @" + std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_col());
    // After "abcd" on four columns the cursor stays on column 3 with the wrap pending, so the
    // render ends @0,3~ rather than giving a column 4.
    return screen.wrap_pending() ? out + "~" : out;
}

// The screen field is the expected render, written with '.' for blank cells that would otherwise
// be lost among spaces.
struct Trace {
    const char* name;
    std::uint16_t columns;
    std::uint16_t rows;
    std::string input;
    std::string screen;
};

std::string expected_text(std::string text) {
    for (char& c : text)
        if (c == '.') c = ' ';  // '.' marks a blank cell that trimming would hide
    return text;
}

void expect_traces(const std::vector<Trace>& cases) {
    for (const Trace& t : cases) {
        // Each trace gets a fresh screen, so modes, margins and history never carry from one case
        // to the next.
        TerminalScreen screen(t.columns, t.rows);
        screen.feed(t.input);
        EXPECT_EQ(render(screen), expected_text(t.screen)) << t.name;
    }
}

// Literals are split where a hex digit follows a \x escape, since the escape would otherwise
// swallow it. In the LF-after-a-full-line case, LF from the pending wrap on column 3 moves down
// without returning, so 'e' lands at row 1 column 3 and 'f' wraps to row 2. A wide character needs
// two cells, so after "abcd" on five columns it moves to the next row.
const std::vector<Trace> kPrinting = {
    {"pending wrap", 4, 3, "abcd", "abcd||| @0,3~"},
    {"wrap on the next character", 4, 3, "abcde", "abcd|e|| @1,1"},
    {"LF after a full line keeps the column", 4, 3, "abcd\nef", "abcd|...e|f| @2,1"},
    {"CR clears a pending wrap", 4, 3, "abcd\rx", "xbcd||| @0,1"},
    {"wrapping at the bottom scrolls", 2, 2, "abcdef", "cd|ef| @1,1~"},
    {"autowrap off overwrites the last column", 4, 2, "\x1b[?7labcdef", "abcf|| @0,3"},
    {"BS from pending wrap stays on the last column", 4, 2, "abcd\bX", "abXd|| @0,3"},
    {"wide characters take two cells", 6, 1, "\xe4\xb8\xad\xe6\x96\x87!", "\u4e2d\u6587!| @0,5"},
    {"a wide character at the last column wraps", 5, 2, "abcd\xe4\xb8\xad", "abcd|\u4e2d| @1,2"},
    {"a wide character that does not fit after another wide one blanks it", 3, 2, "a\xe4\xb8\xad\t\xe4\xb8\xad",
     "a|\u4e2d| @1,2"},
    {"overwriting the second half blanks the first", 4, 1, "\xe4\xb8\xad\x1b[2Gx", ".x| @0,2"},
    {"overwriting the first half blanks the second", 4, 1, "\xe4\xb8\xad\x1b[1Gx", "x| @0,1"},
    {"combining mark joins the character before", 4, 1, "e\xcc\x81z", "e\u0301z| @0,2"},
    {"combining mark on a pending-wrap cell", 2, 2, "ab\xcc\x81", "ab\u0301|| @0,1~"},
    {"a third combining mark is dropped", 4, 1, "a\xcc\x81\xcc\x82\xcc\x83", "a\u0301\u0302| @0,1"},
    {"DEC line drawing in G0", 8, 1, "\x1b(0lqkx\x1b(Bq", "\u250c\u2500\u2510\u2502q| @0,5"},
    {"SO and SI switch to G1", 8, 1, "\x1b)0a\x0eq\x0fq", "a\u2500q| @0,3"},
    {"insert mode shifts the rest right", 6, 1, "abcd\x1b[2G\x1b[4hXY\x1b[4lZ", "aXYZcd| @0,4"},
    {"malformed UTF-8 prints U+FFFD", 4, 1,
     "a\xff"
     "b",
     "a\ufffdb| @0,3"},
    {"REP repeats the last character", 6, 1, "ab\x1b[3b", "abbbb| @0,5"},
};

// In the relative-motions case, 9B and 9C clamp to row 2, column 5. 0A counts as 1 and goes to row
// 1, and 2D goes to column 3, where x prints, leaving the cursor at 1,4. Under origin mode, row 9
// clamps to the region's last row.
const std::vector<Trace> kMotion = {
    {"cursor position", 6, 3, "\x1b[2;3Hx", "|..x|| @1,3"},
    {"cursor position 0;0 and missing", 6, 3, "zz\x1b[0;0Hx\x1b[Hy", "yz||| @0,1"},
    {"cursor position clamps", 6, 3, "\x1b[100;200Hx", "||.....x| @2,5~"},
    {"relative motions clamp", 6, 3, "\x1b[9B\x1b[9C\x1b[0A\x1b[2Dx", "|...x|| @1,4"},
    {"CUU stops at the top margin", 4, 4, "\x1b[2;4r\x1b[4;1H\x1b[9Ax", "|x||| @1,1"},
    {"CUD stops at the bottom margin", 4, 4, "\x1b[1;2r\x1b[9Bx", "|x||| @1,1"},
    {"origin mode counts from the region", 4, 4, "\x1b[2;3r\x1b[?6h\x1b[1;1Hx\x1b[9;1Hy", "|x|y|| @2,1"},
    {"CNL and CPL go to column 0", 4, 3, "ab\x1b[Ex\x1b[Fy", "yb|x|| @0,1"},
    {"CHA, HPA and VPA", 6, 3, "\x1b[3Gx\x1b[2`y\x1b[3dz", ".yx||..z| @2,3"},
    {"HPR and VPR", 6, 3, "\x1b[2ax\x1b[ey", "..x|...y|| @1,4"},
    {"tabs every eight columns", 20, 1, "\tx\ty", "........x.......y| @0,17"},
    {"tab stops at the last column", 12, 1, "\tx\ty\tz", "........x..z| @0,11~"},
    {"HTS, TBC and CBT", 20, 1, "\x1b[3G\x1bH\r\tx\x1b[3g\r\ty\x1b[Zz", "z.x................y| @0,1"},
    {"CHT moves several stops", 30, 1, "\x1b[2Ix", "................x| @0,17"},
    {"save and restore the cursor", 6, 2,
     "ab\x1b"
     "7\x1b[2;5Hx\x1b"
     "8y",
     "aby|....x| @0,3"},
    {"CSI s and u save and restore", 6, 2, "ab\x1b[s\x1b[2;5Hx\x1b[uy", "aby|....x| @0,3"},
};

// Erase-above from 1,1 blanks all of row 0 and row 1 through column 1 inclusive, leaving "..gh".
// At a pending wrap the cursor is still on the last column, so CSI K erases it.
const std::vector<Trace> kErase = {
    {"erase display below", 4, 3, "abcd\r\nefgh\r\nijkl\x1b[2;2H\x1b[J", "abcd|e|| @1,1"},
    {"erase display above", 4, 3, "abcd\r\nefgh\r\nijkl\x1b[2;2H\x1b[1J", "|..gh|ijkl| @1,1"},
    {"erase display all", 4, 2, "ab\r\ncd\x1b[2J", "|| @1,2"},
    {"erase the history keeps the screen", 4, 2, "ab\r\ncd\x1b[3J", "ab|cd| @1,2"},
    {"erase line variants", 4, 3, "abcd\r\nefgh\r\nijkl\x1b[1;3H\x1b[K\x1b[2;3H\x1b[1K\x1b[3;3H\x1b[2K",
     "ab|...h|| @2,2"},
    {"erase at pending wrap erases the last column", 4, 1, "abcd\x1b[K", "abc| @0,3"},
    {"erase characters", 6, 1, "abcdef\x1b[2G\x1b[3X", "a...ef| @0,1"},
    {"erasing half of a wide character blanks it", 4, 1, "a\xe4\xb8\xad\x1b[3G\x1b[1X", "a| @0,2"},
};

// Insert-line at row 1 inside the region of rows 0 to 2 pushes b down and drops c off the region's
// bottom, while d, below the region, stays. With the cursor outside the region, the insert does
// nothing.
const std::vector<Trace> kInsertDelete = {
    {"insert characters", 6, 1, "abcdef\x1b[2G\x1b[2@", "a..bcd| @0,1"},
    {"delete characters", 6, 1, "abcdef\x1b[2G\x1b[2P", "adef| @0,1"},
    {"insert lines inside the region", 4, 4, "a\r\nb\r\nc\r\nd\x1b[1;3r\x1b[2;1H\x1b[L", "a||b|d| @1,0"},
    {"delete lines inside the region", 4, 4, "a\r\nb\r\nc\r\nd\x1b[1;3r\x1b[1;1H\x1b[M", "b|c||d| @0,0"},
    {"lines outside the region are not touched", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[4;1H\x1b[L", "a|b|c|d| @3,0"},
};

// The region bounds scrolling: LF on its bottom row shifts only rows 1 to 2. A region whose top
// equals its bottom is refused, so the whole screen still scrolls.
const std::vector<Trace> kScrolling = {
    {"CR LF at the bottom scrolls", 4, 3, "a\r\nb\r\nc\r\nd", "b|c|d| @2,1"},
    {"LF at the region's bottom scrolls only the region", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[3;1H\nx",
     "a|c|x|d| @2,1"},
    {"reverse index at the top scrolls down", 4, 3, "a\r\nb\x1b[H\x1bMx", "x|a|b| @0,1"},
    {"reverse index at the region's top", 4, 4, "a\r\nb\r\nc\r\nd\x1b[2;3r\x1b[2;1H\x1bMx", "a|x|b|d| @1,1"},
    {"index and next line", 4, 2,
     "ab\x1b"
     "Dc\x1b"
     "Ed",
     "..c|d| @1,1"},
    {"scroll up and down", 4, 3, "a\r\nb\r\nc\x1b[S", "b|c|| @2,1"},
    {"scroll down", 4, 3, "a\r\nb\r\nc\x1b[2T", "||a| @2,1"},
    {"a region of one line is refused", 4, 3, "\x1b[2;2ra\r\nb\r\nc\r\nd", "b|c|d| @2,1"},
};

// 1049 saves the cursor and restores it on leaving, so z prints right after "ab". 47 keeps the
// alternate contents for the next entry. 1047 clears them when it leaves. ESC c resets styles,
// modes and the screen and homes the cursor.
const std::vector<Trace> kScreens = {
    {"1049 saves, clears and restores", 6, 2, "ab\x1b[?1049hxy\x1b[?1049lz", "abz|| @0,3"},
    {"1049 starts with a blank screen", 6, 2, "ab\x1b[?1049hxy\x1b[?1049l\x1b[?1049h", "|| @0,2"},
    {"47 keeps the alternate screen", 6, 2, "a\x1b[?47hb\x1b[?47lc\x1b[?47h", ".b|| @0,3"},
    {"1047 clears the alternate screen when it leaves", 6, 2, "a\x1b[?1047hb\x1b[?1047l\x1b[?47h", "|| @0,2"},
    {"full reset", 6, 2,
     "ab\x1b[31m\x1b[?1049h\x1b"
     "c",
     "|| @0,0"},
    {"DECALN fills the screen", 3, 2, "\x1b#8", "EEE|EEE| @0,0"},
};

TEST(TerminalScreen, PrintingAndWrapping) {
    expect_traces(kPrinting);
}
TEST(TerminalScreen, CursorMotion) {
    expect_traces(kMotion);
}
TEST(TerminalScreen, Erasing) {
    expect_traces(kErase);
}
TEST(TerminalScreen, InsertingAndDeleting) {
    expect_traces(kInsertDelete);
}
TEST(TerminalScreen, Scrolling) {
    expect_traces(kScrolling);
}
TEST(TerminalScreen, AlternateScreenAndReset) {
    expect_traces(kScreens);
}

// Chunk boundaries carry no meaning: every cut of every trace gives the same screen.
TEST(TerminalScreen, EverySplitPointGivesTheSameScreen) {
    // For every trace and every cut from 1 to size-1, feeding the two halves must equal feeding
    // the whole, in both the cells and the render. This covers escape sequences, UTF-8 sequences
    // and pending wraps split at any byte.
    for (const auto* group : {&kPrinting, &kMotion, &kErase, &kInsertDelete, &kScrolling, &kScreens}) {
        for (const Trace& t : *group) {
            TerminalScreen whole(t.columns, t.rows);
            whole.feed(t.input);
            for (std::size_t cut = 1; cut < t.input.size(); ++cut) {
                TerminalScreen split(t.columns, t.rows);
                split.feed(std::string_view(t.input).substr(0, cut));
                split.feed(std::string_view(t.input).substr(cut));
                ASSERT_EQ(split.rows(), whole.rows()) << t.name << " cut at " << cut;
                ASSERT_EQ(render(split), render(whole)) << t.name << " cut at " << cut;
            }
        }
    }
}

// A zero size is raised to one cell. On that 1x1 screen, tabs, motions, wide characters and erases
// all leave the cursor at 0,0. Oversized requests clamp to the limits both at construction and on
// resize.
TEST(TerminalScreen, SizesStayWithinOneAndTheLimits) {
    TerminalScreen tiny(0, 0);
    EXPECT_EQ(tiny.columns(), 1u);
    EXPECT_EQ(tiny.row_count(), 1u);
    tiny.feed("ab\t\x1b[5C\x1b[9;9Hc\r\n\x1b[2J\xe4\xb8\xad");
    EXPECT_EQ(tiny.cursor_row(), 0u);
    EXPECT_EQ(tiny.cursor_col(), 0u);

    TerminalScreen huge(60000, 60000);
    EXPECT_EQ(huge.columns(), kMaxTerminalColumns);
    EXPECT_EQ(huge.row_count(), kMaxTerminalRows);
    huge.resize(2000, 2000);
    EXPECT_EQ(huge.columns(), kMaxTerminalColumns);
}

TEST(TerminalScreen, ResizeCutsOrExtendsRowsAndResetsTheRegion) {
    TerminalScreen screen(6, 3);
    screen.feed("abcdef\r\nghijkl\r\nmn\x1b[2;3r\x1b[2;3H");
    // The cursor is on row 1, so both rows stay and are cut to four cells. The third row, which
    // sits below the cursor, is dropped.
    screen.resize(4, 2);
    EXPECT_EQ(render(screen), "abcd|ghij| @1,2");
    screen.feed("\x1b[9;1H\nx");  // the region is the whole screen again
    EXPECT_EQ(render(screen), "ghij|x| @1,1");
    // Growing pulls "abcd", which the LF scrolled into history, back above the screen, and the
    // cursor moves down with its row to 2,1.
    screen.resize(5, 3);
    EXPECT_EQ(render(screen), "abcd|ghij|x| @2,1") << "the line scrolled off comes back";
    TerminalScreen tabs(20, 1);
    tabs.feed("\x1b[3g\x1b[5G\x1bH");  // one stop, at column 4
    tabs.resize(30, 1);
    tabs.feed("\r\tx\ty");
    // Columns 20 to 29 are new, and only they get default stops, so the second stop is 24. The tab
    // from 0 goes to the cleared-and-set stop 4, then x, then 24, then y, leaving the cursor at
    // 25.
    EXPECT_EQ(render(tabs), "    x                   y| @0,25") << "cleared stops stay cleared; new columns get theirs";
    TerminalScreen wide(4, 1);
    wide.feed("ab\xe4\xb8\xad");
    wide.resize(3, 1);
    EXPECT_EQ(render(wide), "ab| @0,2") << "a wide character cut in half at the edge goes";
}

// Unlike render, this neither trims nor joins, so it shows stored cell counts exactly.
std::string line_text(std::span<const TerminalCell> cells) {
    std::string text;
    for (const TerminalCell& cell : cells) append_cell_text(text, cell);
    return text;
}

// The history as text, newest first, joined by '|'; lines are as stored, trimmed by the screen.
std::string history(const TerminalScreen& screen) {
    std::string out;
    for (std::size_t age = 0; age < screen.scrollback_size(); ++age)
        out += (age == 0 ? "" : "|") + line_text(screen.scrollback_line(age));
    return out;
}

// Only lines leaving the top of the main screen enter history, whether through LF, autowrap or CSI
// S with a region starting at row 0. CSI 9S on two rows saves just the two lines. Deleting lines,
// reverse scrolling, the alternate screen and lower regions add nothing. CSI 2J keeps the history,
// while CSI 3J and ESC c clear it.
TEST(TerminalScrollback, WhatScrollsOffTheTopIsKept) {
    struct Case {
        const char* name;
        std::uint16_t columns;
        std::uint16_t rows;
        std::string input;
        std::string history;
    };
    const Case cases[] = {
        {"line feeds at the bottom", 4, 2, "ab\r\ncd\r\nef\r\ngh", "cd|ab"},
        {"autowrap at the bottom", 2, 2, "abcdef", "ab"},
        {"blank lines are kept, empty", 4, 2, "a\r\n\r\n\r\n", "|a"},
        {"scroll up", 4, 3, "a\r\nb\r\nc\x1b[2S", "b|a"},
        {"scroll up past the height saves the screen once", 4, 2, "a\r\nb\x1b[9S", "b|a"},
        {"a region from the top row", 4, 3, "a\r\nb\r\nc\x1b[1;2r\x1b[2;1H\n", "a"},
        {"a region below the top row saves nothing", 4, 3, "a\r\nb\r\nc\x1b[2;3r\x1b[3;1H\n\n\x1b[S", ""},
        {"the alternate screen saves nothing", 4, 2, "a\r\n\x1b[?1049hb\r\nc\r\nd\x1b[?1049l", ""},
        {"deleting and reverse scrolling save nothing", 4, 2, "a\r\nb\x1b[H\x1b[M\x1bM\x1b[T", ""},
        {"erasing the screen keeps it", 4, 2, "a\r\nb\r\nc\x1b[2J", "a"},
        {"CSI 3 J clears it", 4, 2, "a\r\nb\r\nc\x1b[3J", ""},
        {"a full reset clears it", 4, 2,
         "a\r\nb\r\nc\x1b"
         "c",
         ""},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(c.columns, c.rows);
        screen.feed(c.input);
        EXPECT_EQ(history(screen), c.history) << c.name;
    }
}

TEST(TerminalScrollback, LinesKeepTheirCellsWithoutTrailingBlanks) {
    TerminalScreen screen(8, 1);
    // This line holds bold red "ab" and a wide character; trailing default blanks are trimmed,
    // leaving four cells with the wide character's second half at width 0.
    screen.feed("\x1b[1;31mab\x1b[m\xe4\xb8\xad\r\n");
    // Erasing with a blue background makes the blanks styled, so all eight cells are kept.
    screen.feed("x\x1b[44m\x1b[K\x1b[m\r\n");
    ASSERT_EQ(screen.scrollback_size(), 2u);
    const auto styled = screen.scrollback_line(1);
    ASSERT_EQ(styled.size(), 4u) << "two letters and both halves of the wide one";
    EXPECT_EQ(styled[0].style.fg, CellColor::indexed(1));
    EXPECT_TRUE(styled[1].has(cell_attr::kBold));
    EXPECT_EQ(styled[2].width, 2);
    EXPECT_EQ(styled[3].width, 0);
    const auto erased = screen.scrollback_line(0);
    ASSERT_EQ(erased.size(), 8u) << "blanks with a background colour are not trimmed";
    EXPECT_EQ(erased[7].style.bg, CellColor::indexed(4));

    TerminalScreen full(80, 1);
    TerminalScreen short_line(80, 1);
    full.feed(std::string(80, 'x') + "\r\n");
    short_line.feed("ls\r\n");
    // The two-letter line must cost at least 78 cells less than the full 80-cell line, so storage
    // follows the trimmed width.
    EXPECT_LT(short_line.scrollback_bytes() + 78 * sizeof(TerminalCell), full.scrollback_bytes() + 1);
    full.feed("\x1b[3J");
    EXPECT_EQ(full.scrollback_bytes(), 0u);
}

// Fed numbered lines, the history holds the newest ones within both bounds, in order.
TEST(TerminalScrollback, TheOldestLinesGoPastEitherBound) {
    struct Case {
        const char* name;
        std::uint16_t columns;
        std::size_t width;  // of each line
        std::size_t lines;
    };
    const Case cases[] = {
        {"more lines than the count allows", 10, 6, kScrollbackMaxLines + 50},
        {"full lines of the widest screen", kMaxTerminalColumns, kMaxTerminalColumns, 1300},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(c.columns, 1);
        std::string input;
        for (std::size_t i = 0; i < c.lines; ++i) {
            // Numbers start at 100000, so each is six digits and substr(0, 6) recovers it; the '-'
            // fill keeps every line at full width with nothing to trim.
            std::string number = std::to_string(100000 + i);
            input += number + std::string(c.width - number.size(), '-') + "\r\n";
        }
        screen.feed(input);
        const std::size_t size = screen.scrollback_size();
        ASSERT_GT(size, 0u) << c.name;
        EXPECT_LE(size, kScrollbackMaxLines) << c.name;
        EXPECT_LE(screen.scrollback_bytes(), kScrollbackMaxBytes) << c.name;
        // Unless the line cap is reached, the history must hold more than seven eighths of the
        // byte cap, so eviction may not drop lines while far below either bound.
        EXPECT_TRUE(size == kScrollbackMaxLines || screen.scrollback_bytes() > kScrollbackMaxBytes / 8 * 7)
            << c.name << ": lines go only when the history is full by one bound or the other";
        EXPECT_LT(size, c.lines) << c.name;
        // Age 0 is the last line fed, and age size-1 must be the line fed size lines earlier, so
        // no line between them was lost or reordered.
        EXPECT_EQ(line_text(screen.scrollback_line(0)).substr(0, 6), std::to_string(100000 + c.lines - 1)) << c.name;
        EXPECT_EQ(line_text(screen.scrollback_line(size - 1)).substr(0, 6), std::to_string(100000 + c.lines - size))
            << c.name;
        EXPECT_EQ(screen.scrollback_line(0).size(), c.width) << c.name;
    }
}

// After the feed, history holds "b" then "abcd", and the screen shows "c" and "d". view_row(r,
// offset) looks offset lines up: at offset 1, row 0 is the newest history line "b" and row 1 is
// screen row 0 "c". Offsets beyond the history clamp at its oldest line.
TEST(TerminalScrollback, ViewRowShowsTheHistoryAboveTheScreen) {
    TerminalScreen screen(4, 2);
    screen.feed("abcd\r\nb\r\nc\r\nd");
    const std::vector<std::vector<std::string>> views = {
        {"c", "d"}, {"b", "c"}, {"abcd", "b"}, {"abcd", "b"},  // offsets past the history stop at its oldest line
    };
    for (std::size_t offset = 0; offset < views.size(); ++offset) {
        for (std::size_t r = 0; r < 2; ++r) {
            std::string text = line_text(screen.view_row(r, offset));
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_EQ(text, views[offset][r]) << "offset " << offset << " row " << r;
        }
    }
    // After narrowing, the history lines keep their stored widths of 4 and 1 (trimmed "b"), while
    // the live row at offset 1 has the new width of 2.
    screen.resize(2, 2);
    EXPECT_EQ(screen.view_row(0, 2).size(), 4u) << "a line keeps the width it left with";
    EXPECT_EQ(screen.view_row(1, 2).size(), 1u);
    EXPECT_EQ(screen.view_row(1, 1).size(), 2u) << "live rows have the screen's width";
}

// Shrinking pushes rows above the cursor into history, so the cursor's line stays on screen: from
// 6x4 to 6x2, "one" and "two" go and the cursor moves from row 3 to row 1. Growing pulls the
// newest history lines back first, then adds blank rows.
TEST(TerminalScrollback, ResizeKeepsTheCursorLine) {
    TerminalScreen screen(6, 4);
    screen.feed("one\r\ntwo\r\nthree\r\n$ ls");
    screen.resize(6, 2);
    EXPECT_EQ(render(screen), "three|$ ls| @1,4");
    EXPECT_EQ(history(screen), "two|one");
    screen.resize(6, 1);
    EXPECT_EQ(render(screen), "$ ls| @0,4");
    screen.resize(6, 3);
    EXPECT_EQ(render(screen), "two|three|$ ls| @2,4") << "the newest lines come back";
    EXPECT_EQ(history(screen), "one");
    screen.resize(6, 6);
    EXPECT_EQ(render(screen), "one|two|three|$ ls||| @3,4") << "then blank rows below";
    EXPECT_EQ(screen.scrollback_size(), 0u);

    // Only the cursor's line counts: rows below it are cut first.
    TerminalScreen top(6, 4);
    // With the cursor at home, the rows below it are cut, so nothing reaches history.
    top.feed("a\r\nb\r\nc\x1b[H");
    top.resize(6, 2);
    EXPECT_EQ(render(top), "a|b| @0,0");
    EXPECT_EQ(top.scrollback_size(), 0u);

    // Pulled back into fewer columns, a line is cut and loses a wide character split at the edge.
    TerminalScreen narrow(6, 2);
    narrow.feed("ab\xe4\xb8\xad\r\nc\r\nd");
    // The first line scrolled into history; growing to three rows pulls it back cut to three
    // columns, and the wide character on columns 2 and 3 is lost.
    narrow.resize(3, 3);
    EXPECT_EQ(render(narrow), "ab|c|d| @2,1");
}

// Lines of the widest screen fill many of the history's blocks; pulling some back and scrolling
// more out keeps every line whole and in order.
TEST(TerminalScrollback, WideLinesGoAndComeBackInOrder) {
    auto numbered = [](std::size_t i) {
        std::string number = std::to_string(100000 + i);
        return number + std::string(kMaxTerminalColumns - number.size(), '-');
    };
    auto expect_history = [&](const TerminalScreen& screen, std::size_t lines, const char* when) {
        ASSERT_EQ(screen.scrollback_size(), lines) << when;
        for (std::size_t age = 0; age < lines; ++age)
            ASSERT_EQ(line_text(screen.scrollback_line(age)), numbered(lines - 1 - age)) << when << ", age " << age;
    };
    TerminalScreen screen(kMaxTerminalColumns, 1);
    for (std::size_t i = 0; i < 40; ++i) screen.feed(numbered(i) + "\r\n");
    expect_history(screen, 40, "scrolled out");
    screen.resize(kMaxTerminalColumns, 31);
    expect_history(screen, 10, "30 pulled back");
    EXPECT_EQ(line_text(screen.row(0)), numbered(10));
    EXPECT_EQ(line_text(screen.row(29)), numbered(39));
    for (std::size_t i = 40; i < 80; ++i) screen.feed(numbered(i) + "\r\n");
    expect_history(screen, 50, "40 more scrolled out");
    screen.resize(kMaxTerminalColumns, 1);
    expect_history(screen, 80, "30 pushed by the shrink");
}

// The main screen moves under the alternate one; leaving returns to the prompt.
TEST(TerminalScrollback, ResizeOnTheAlternateScreen) {
    TerminalScreen screen(6, 4);
    screen.feed("one\r\ntwo\r\nthree\r\n$ vi\x1b[?1049h\x1b[HA\r\nB\r\nC\r\nD");
    screen.resize(6, 2);
    EXPECT_EQ(render(screen), "A|B| @1,1") << "the alternate screen keeps its top left";
    EXPECT_EQ(history(screen), "two|one");
    screen.feed("\x1b[?1049l");
    EXPECT_EQ(render(screen), "three|$ vi| @1,4");
}

// The colours and attribute bits expected on a printed cell.
struct Pen {
    CellColor fg;
    CellColor bg;
    std::uint16_t attrs;
};

// A 0 parameter resets in mid-sequence, so 31;1;0;32 leaves only green. Index 999 clamps to 255. A
// 38;5 with no index changes nothing. Colon forms parse with or without the empty colour-space
// field. Bright codes 90 and 107 map to indexes 8 and 15.
TEST(TerminalScreen, SelectGraphicRendition) {
    using namespace cell_attr;
    const CellColor def = CellColor::default_color();
    struct Case {
        const char* sgr;
        Pen pen;
    };
    const Case cases[] = {
        {"\x1b[1;31m", {CellColor::indexed(1), def, kBold}},
        {"\x1b[2;3;4;5;7;8;9m", {def, def, kFaint | kItalic | kUnderline | kBlink | kInverse | kInvisible | kStrike}},
        {"\x1b[1;2;22m", {def, def, 0}},
        {"\x1b[3;4;5;7;8;9;23;24;25;27;28;29m", {def, def, 0}},
        {"\x1b[90;107m", {CellColor::indexed(8), CellColor::indexed(15), 0}},
        {"\x1b[32;44m\x1b[39;49m", {def, def, 0}},
        {"\x1b[38;5;196;48;5;21m", {CellColor::indexed(196), CellColor::indexed(21), 0}},
        {"\x1b[38:5:31m", {CellColor::indexed(31), def, 0}},
        {"\x1b[38;2;10;20;30;1m", {CellColor::rgb(10, 20, 30), def, kBold}},
        {"\x1b[48:2::1:2:3m", {def, CellColor::rgb(1, 2, 3), 0}},
        {"\x1b[48:2:1:2:3m", {def, CellColor::rgb(1, 2, 3), 0}},
        {"\x1b[38;5;999m", {CellColor::indexed(255), def, 0}},
        {"\x1b[38;5m", {def, def, 0}},
        {"\x1b[1;31m\x1b[m", {def, def, 0}},
        {"\x1b[31;1;0;32m", {CellColor::indexed(2), def, 0}},
        {"\x1b[?31m", {def, def, 0}},  // a private marker makes it another sequence
    };
    for (const Case& c : cases) {
        TerminalScreen screen(8, 1);
        screen.feed(std::string(c.sgr) + "x");
        const TerminalCell& cell = screen.cell(0, 0);
        EXPECT_EQ(cell.style.fg, c.pen.fg) << c.sgr + 1;
        EXPECT_EQ(cell.style.bg, c.pen.bg) << c.sgr + 1;
        EXPECT_EQ(cell.style.attrs, c.pen.attrs) << c.sgr + 1;
    }
}

// Each erase, and the cell it blanks on a 4x2 screen holding "ab" with the cursor at home.
TEST(TerminalScreen, ErasedCellsTakeThePenColoursOnly) {
    struct Case {
        const char* erase;
        std::size_t row;
        std::size_t col;
    };
    // CSI P deletes at column 0 and fills from the right, so the blank is column 3. CSI S scrolls
    // up, so row 1 is the new blank.
    const Case cases[] = {
        {"\x1b[K", 0, 0}, {"\x1b[2J", 0, 0}, {"\x1b[X", 0, 0}, {"\x1b[P", 0, 3},
        {"\x1b[@", 0, 0}, {"\x1b[L", 0, 0},  {"\x1b[S", 1, 0}, {"\x1b[T", 0, 0},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(4, 2);
        screen.feed(std::string("ab\x1b[1;31;44m\x1b[H") + c.erase);
        const TerminalCell& erased = screen.cell(c.row, c.col);
        EXPECT_EQ(erased.ch, U' ') << c.erase + 1;
        EXPECT_EQ(erased.style.bg, CellColor::indexed(4)) << c.erase + 1;
        EXPECT_EQ(erased.style.fg, CellColor::indexed(1)) << c.erase + 1;
        // The pen is bold red on blue, yet erased cells take only the colours; the attributes stay
        // 0.
        EXPECT_EQ(erased.style.attrs, 0) << c.erase + 1;
    }
}

TEST(TerminalScreen, ModesProgramsSwitch) {
    TerminalScreen screen(10, 3);
    EXPECT_EQ(screen.modes(), TerminalModes{});
    // Each sequence here changes one of the four flags, and the reset sequences below must bring
    // them all back to TerminalModes{}.
    screen.feed("\x1b[?1h\x1b=\x1b[?2004h\x1b[?25l");
    EXPECT_EQ(screen.modes(), (TerminalModes{true, true, true, false}));
    screen.feed("\x1b[?1l\x1b>\x1b[?2004l\x1b[?25h");
    EXPECT_EQ(screen.modes(), TerminalModes{});
    // CSI ! p is a soft reset, which must clear flags set by a multi-parameter private mode set.
    screen.feed("\x1b[?1;2004h\x1b[!p");
    EXPECT_EQ(screen.modes(), TerminalModes{}) << "a soft reset clears them";
    screen.feed("\x1b[?1049h");
    EXPECT_TRUE(screen.alternate_screen());
    screen.feed("\x1b[?1049l");
    EXPECT_FALSE(screen.alternate_screen());
}

// Primary and secondary device attributes, status and cursor-position reports queue replies that
// take_replies hands over and empties. Under origin mode, the reported row counts from the
// region's top. Unknown parameters get no reply, and a flood of queries is capped at
// kMaxReplyBytes.
TEST(TerminalScreen, QueriesAreAnsweredThroughTheReplies) {
    struct Case {
        const char* query;
        const char* reply;
    };
    const Case cases[] = {
        {"\x1b[c", "\x1b[?62;22c"},
        {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[>c", "\x1b[>41;100;0c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[3;5H\x1b[6n", "\x1b[3;5R"},
        {"\x1b[2;4r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"\x1b[1c", ""},
        {"\x1b[7n", ""},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(10, 5);
        screen.feed(c.query);
        EXPECT_EQ(screen.take_replies(), c.reply) << c.query + 1;
        EXPECT_EQ(screen.take_replies(), "") << "taking empties them";
    }
    TerminalScreen flooded(10, 5);
    for (int i = 0; i < 2000; ++i) flooded.feed("\x1b[c");
    EXPECT_LE(flooded.take_replies().size(), kMaxReplyBytes);
}

// OSC 0 and 2 set the title but OSC 1 does not. A malformed byte becomes the UTF-8 replacement
// character. Long titles are cut at kMaxTitleBytes, and in the last case a two-byte character that
// reaches past the cut is dropped whole rather than split.
TEST(TerminalScreen, WindowTitle) {
    struct Case {
        std::string osc;
        std::string title;
    };
    const Case cases[] = {
        {"\x1b]0;top - 10:00\x07", "top - 10:00"},
        {"\x1b]2;vim\x1b\\", "vim"},
        {"\x1b]1;icon only\x07", ""},
        {"\x1b]2;bad \xff byte\x07", "bad \xef\xbf\xbd byte"},
        {"\x1b]2;" + std::string(300, 'x') + "\x07", std::string(kMaxTitleBytes, 'x')},
        {"\x1b]2;" + std::string(255, 'x') + "\xc3\xa9\x07", std::string(255, 'x')},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(10, 2);
        screen.feed(c.osc);
        EXPECT_EQ(screen.title(), c.title) << c.osc.substr(1, 20);
    }
}

// rows() returns a copy, so clearing the screen afterwards leaves the copied cells unchanged.
TEST(TerminalScreen, RowsCopyIsDetached) {
    TerminalScreen screen(4, 2);
    screen.feed("ab");
    auto copy = screen.rows();
    screen.feed("\x1b[2J");
    EXPECT_EQ(copy[0][0].ch, U'a');
    EXPECT_EQ(screen.cell(0, 0), kBlankCell);
}

}  // namespace
}  // namespace remote
