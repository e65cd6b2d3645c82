#include "vt/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt/cell_text.h"

namespace remote {
namespace {

// The screen as text: rows joined by '|', trailing blanks of each row trimmed, then the cursor.
std::string render(const TerminalScreen& screen) {
    std::string out;
    for (std::size_t r = 0; r < screen.row_count(); ++r) {
        std::string line;
        for (const TerminalCell& cell : screen.row(r)) append_cell_char(line, cell.ch);
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "|";
    }
    return out + " @" + std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_col());
}

struct Trace {
    const char* name;
    std::uint16_t columns;
    std::uint16_t rows;
    std::string input;
    std::string screen;
};

// Golden traces on small screens: the bytes in, the rows and the cursor out.
const std::vector<Trace>& traces() {
    static const std::vector<Trace> cases = {
        {"pending wrap", 4, 3, "abcd", "abcd||| @0,4"},
        {"wrap on the next character", 4, 3, "abcde", "abcd|e|| @1,1"},
        {"LF after a full line keeps the column", 4, 3, "abcd\nef", "abcd||ef| @2,2"},
        {"CR LF at the bottom scrolls", 4, 3, "a\r\nb\r\nc\r\nd", "b|c|d| @2,1"},
        {"wrapping at the bottom scrolls", 2, 2, "abcdef", "cd|ef| @1,2"},
        {"scrolled-in row is blank", 4, 2, "abcd\r\n\x1b[31mxy\r\n", "xy|| @1,0"},
        {"BS stops at column 0", 4, 2, "\b\bx", "x|| @0,1"},
        {"BS from pending wrap", 4, 2, "abcd\bX", "abcX|| @0,4"},
        {"HT stops at the last column", 12, 1, "\tx\ty\tz", "        x  z| @0,12"},
        {"VT and FF feed lines", 4, 3,
         "a\x0b"
         "b\x0c"
         "c",
         "a|.b|..c| @2,3"},
        {"cursor position", 6, 3, "\x1b[2;3Hx", "|  x|| @1,3"},
        {"cursor position 0;0 and missing", 6, 3, "zz\x1b[0;0Hx\x1b[Hy", "yz||| @0,1"},
        {"cursor position clamps", 6, 3, "\x1b[100;200Hx", "||     x| @2,6"},
        {"relative motions clamp", 6, 3, "\x1b[9B\x1b[9C\x1b[0A\x1b[2Dx", "|   x|| @1,4"},
        {"CUU and CUB stop at 0", 6, 3, "\x1b[2;2H\x1b[5A\x1b[5Dx", "x||| @0,1"},
        {"cursor to column", 6, 2, "abc\x1b[2Gx\x1b[99Gy", "axc  y|| @0,6"},
        {"erase display default is erase line", 4, 3, "abcd\r\nefgh\r\nijkl\x1b[2;2H\x1b[J", "abcd|e|ijkl| @1,1"},
        {"erase display 2 and 3 clear all", 4, 2, "ab\r\ncd\x1b[2J", "|| @1,2"},
        {"private erase display", 4, 2, "ab\r\ncd\x1b[?3J", "|| @1,2"},
        {"erase line variants", 4, 3, "abcd\r\nefgh\r\nijkl\x1b[1;3H\x1b[K\x1b[2;3H\x1b[1K\x1b[3;3H\x1b[2K",
         "ab|ef|| @2,2"},
        {"erase at pending wrap does nothing", 4, 1, "abcd\x1b[K", "abcd| @0,4"},
        {"modes and regions change nothing", 4, 2, "ab\x1b[?25l\x1b[?1049h\x1b[r\x1b[4h\x1b[E\x1b[F\x1b[I",
         "ab|| @0,2"},
        {"esc and osc change nothing", 6, 2,
         "ab\x1b]0;title\x07\x1b"
         "7\x1b"
         "8\x1b"
         "M\x1b"
         "c\x1bP1$qm\x1b\\c",
         "abc|| @0,3"},
        {"wide character takes one cell", 4, 1, "\xe4\xb8\xad\xe6\x96\x87!", "\u4e2d\u6587!| @0,3"},
        {"combining mark takes its own cell", 4, 1, "e\xcc\x81", "e\u0301| @0,2"},
        {"malformed UTF-8 prints U+FFFD", 4, 1,
         "a\xff"
         "b",
         "a\ufffdb| @0,3"},
        {"40 parameters", 6, 3,
         "\x1b[2;3;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1Hx", "|  x|| @1,3"},
        {"30-digit parameter saturates", 6, 3,
         "\x1b[3;3H\x1b[123456789012345678901234567890A\x1b[999999999999999999999999999999;2Hx", "||.x| @2,2"},
    };
    return cases;
}

TEST(TerminalScreen, GoldenTraces) {
    for (const Trace& t : traces()) {
        TerminalScreen screen(t.columns, t.rows);
        screen.feed(t.input);
        std::string expected = t.screen;
        for (char& c : expected) {
            if (c == '.') c = ' ';  // '.' marks a blank cell that trimming would hide
        }
        EXPECT_EQ(render(screen), expected) << t.name;
    }
}

// Chunk boundaries carry no meaning: every cut of every trace gives the same screen.
TEST(TerminalScreen, EverySplitPointGivesTheSameScreen) {
    for (const Trace& t : traces()) {
        TerminalScreen whole(t.columns, t.rows);
        whole.feed(t.input);
        for (std::size_t cut = 1; cut < t.input.size(); ++cut) {
            TerminalScreen split(t.columns, t.rows);
            split.feed(std::string_view(t.input).substr(0, cut));
            split.feed(std::string_view(t.input).substr(cut));
            ASSERT_EQ(render(split), render(whole)) << t.name << " cut at " << cut;
            ASSERT_EQ(split.rows(), whole.rows()) << t.name << " cut at " << cut;
        }
    }
}

TEST(TerminalScreen, SizesAreAtLeastOne) {
    TerminalScreen screen(0, 0);
    EXPECT_EQ(screen.columns(), 1u);
    EXPECT_EQ(screen.row_count(), 1u);
    screen.feed("ab\t\x1b[5C\x1b[9;9Hc\r\n\x1b[2J");
    EXPECT_EQ(screen.cursor_row(), 0u);
    EXPECT_LE(screen.cursor_col(), 1u);
}

TEST(TerminalScreen, EightyColumnLineWrapsOnTheEightyFirstCharacter) {
    TerminalScreen screen(80, 24);
    screen.feed(std::string(80, 'x'));
    EXPECT_EQ(screen.cursor_row(), 0u);
    EXPECT_EQ(screen.cursor_col(), 80u);
    screen.feed("y");
    EXPECT_EQ(screen.cursor_row(), 1u);
    EXPECT_EQ(screen.cursor_col(), 1u);
    EXPECT_EQ(screen.cell(1, 0).ch, U'y');
}

TEST(TerminalScreen, TabStopsOnEightyColumns) {
    struct Case {
        std::size_t from;
        std::size_t to;
    };
    for (Case c : {Case{0, 8}, Case{7, 8}, Case{8, 16}, Case{77, 79}, Case{79, 79}, Case{80, 79}}) {
        TerminalScreen screen(80, 1);
        screen.feed(std::string(c.from, 'x') + "\t");
        EXPECT_EQ(screen.cursor_col(), c.to) << "from " << c.from;
    }
}

TEST(TerminalScreen, CursorPositioningOnEightyByTwentyFour) {
    struct Case {
        const char* input;
        std::size_t row;
        std::size_t col;
    };
    const Case cases[] = {
        {"\x1b[5;5H\x1b[H", 0, 0},
        {"\x1b[5;5H\x1b[0;0H", 0, 0},
        {"\x1b[100;200H", 23, 79},
        {"\x1b[5;5H\x1b[0A", 3, 4},
        {"\x1b[5;5H\x1b[A", 3, 4},
        {"\x1b[5;5H\x1b[?3A", 1, 4},  // a private marker acts like the plain sequence
        {"\x1b[5;5H\x1b[3B\x1b[2C\x1b[1D", 7, 5},
        {"\x1b[5;5H\x1b[200B\x1b[200C", 23, 79},
        {"\x1b[5;5H\x1b[200A\x1b[200D", 0, 0},
        {"\x1b[5;5f", 4, 4},
    };
    for (const Case& c : cases) {
        TerminalScreen screen(80, 24);
        screen.feed(c.input);
        EXPECT_EQ(screen.cursor_row(), c.row) << c.input + 1;
        EXPECT_EQ(screen.cursor_col(), c.col) << c.input + 1;
    }
}

TEST(TerminalScreen, ScrollingMovesNoRows) {
    TerminalScreen screen(80, 24);
    screen.feed("top\r\nsecond");
    const TerminalCell* second = screen.row(1).data();
    screen.feed("\x1b[24H\n");
    EXPECT_EQ(screen.row(0).data(), second);
    EXPECT_EQ(screen.cell(0, 0).ch, U's');
    EXPECT_EQ(screen.row(23)[0], kBlankCell);
}

struct Attributes {
    CellColor fg;
    bool bold;
};

// Prints "x" after `sgr` (on top of `before`) and returns the cell's attributes.
Attributes after_sgr(std::string_view before, std::string_view sgr) {
    TerminalScreen screen(10, 1);
    screen.feed(before);
    screen.feed(sgr);
    screen.feed("x");
    const TerminalCell& cell = screen.cell(0, 0);
    EXPECT_EQ(cell.ch, U'x');
    return {cell.fg, cell.bold};
}

TEST(TerminalScreen, SelectGraphicRendition) {
    const CellColor def = CellColor::default_color();
    struct Case {
        const char* before;
        const char* sgr;
        CellColor fg;
        bool bold;
    };
    const Case cases[] = {
        {"", "\x1b[1;31m", CellColor::indexed(1), true},
        {"", "\x1b[37m", CellColor::indexed(7), false},
        {"", "\x1b[90m", CellColor::indexed(8), false},
        {"", "\x1b[97m", CellColor::indexed(15), false},
        {"\x1b[1;31m", "\x1b[39m", def, true},
        {"\x1b[1;31m", "\x1b[22m", CellColor::indexed(1), false},
        {"\x1b[1;31m", "\x1b[m", def, false},
        {"\x1b[1;31m", "\x1b[0m", def, false},
        {"\x1b[1;31m", "\x1b[;m", def, false},  // empty parameters count as 0
        {"\x1b[1;32m", "\x1b[38;5;196m", CellColor::indexed(2), true},
        {"\x1b[1;32m", "\x1b[44m", CellColor::indexed(2), true},
        {"\x1b[1;32m", "\x1b[4;7;3;2;5;9;100;38m", CellColor::indexed(2), true},
        {"", "\x1b[38;5;31m", CellColor::indexed(1), false},
        {"\x1b[1;33m", "\x1b[38;2;255;0;0m", def, false},
        {"\x1b[1;33m", "\x1b[38:5:31m", CellColor::indexed(3), true},
        {"", "\x1b[1:31m", def, true},                    // only the first value counts
        {"", "\x1b[?31m", CellColor::indexed(1), false},  // private marker ignored
        {"", "\x1b[31;1;0;32m", CellColor::indexed(2), false},
    };
    for (const Case& c : cases) {
        Attributes got = after_sgr(c.before, c.sgr);
        EXPECT_EQ(got.fg, c.fg) << "SGR " << c.sgr + 1 << " after " << (*c.before ? c.before + 1 : "");
        EXPECT_EQ(got.bold, c.bold) << "SGR " << c.sgr + 1 << " after " << (*c.before ? c.before + 1 : "");
    }
}

TEST(TerminalScreen, ErasingWritesDefaultBlankCells) {
    for (std::string_view erase : {"\x1b[K", "\x1b[2K", "\x1b[J", "\x1b[2J"}) {
        TerminalScreen screen(4, 2);
        screen.feed("\x1b[1;31mabcd\r\nefgh\x1b[1;2H");
        screen.feed(erase);
        EXPECT_EQ(screen.cell(0, 1), kBlankCell) << erase.substr(1);
        EXPECT_EQ(screen.fg(), CellColor::indexed(1));
        EXPECT_TRUE(screen.bold());
        screen.feed("\x1b[2J\x1b[2H\n");  // the row scrolled in is blank too
        for (std::size_t r = 0; r < 2; ++r) {
            for (const TerminalCell& cell : screen.row(r)) EXPECT_EQ(cell, kBlankCell);
        }
    }
}

TEST(TerminalScreen, SplitUtf8CharacterPrintsOnce) {
    TerminalScreen screen(80, 24);
    screen.feed("\xe2\x82");
    EXPECT_EQ(screen.cursor_col(), 0u);
    screen.feed("\xac!");
    EXPECT_EQ(screen.cell(0, 0).ch, U'\u20ac');
    EXPECT_EQ(screen.cell(0, 1).ch, U'!');
    EXPECT_EQ(screen.cursor_col(), 2u);
}

TEST(TerminalScreen, RowsCopyIsDetached) {
    TerminalScreen screen(3, 2);
    screen.feed("ab");
    auto copy = screen.rows();
    screen.feed("\x1b[2J");
    ASSERT_EQ(copy.size(), 2u);
    ASSERT_EQ(copy[0].size(), 3u);
    EXPECT_EQ(copy[0][1].ch, U'b');
}

}  // namespace
}  // namespace remote
