/*
 * Tests how selections over a TerminalScreen's history and visible rows map back to text. A
 * selection names absolute line numbers taken from line_at_view_row, so it keeps pointing at the
 * same text when new output scrolls the screen. selected_range widens a selection by its unit
 * (character, word or line), and selected_text reads the range back, joining lines with newlines
 * and leaving out trailing blanks.
 */
#include "app/session_view/terminal_selection.h"

#include <gtest/gtest.h>

#include <string>

namespace remote {
namespace {

// Three lines pushed into the history, then a 20x3 screen of text.
TerminalScreen screen_with_history() {
    TerminalScreen screen(20, 3);
    // On a 3-row screen each of the next three line feeds pushes one of these lines into the
    // history, so the screen ends up holding the three lines fed next.
    screen.feed("old one\r\nold two\r\nold three\r\n");
    screen.feed("ls -l /usr/lib x\r\nsecond  line\r\n\xe4\xb8\xad\xe6\x96\x87 wide");
    return screen;
}

TEST(TerminalSelection, TextOfCharacterWordAndLineSelections) {
    const TerminalScreen screen = screen_with_history();
    ASSERT_EQ(screen.scrollback_size(), 3u);
    // The absolute number of the screen's top row, with no scrolling; it is one past the last
    // history line.
    const std::uint64_t first_screen_line = line_at_view_row(screen, 0, 0);
    struct Case {
        const char* name;
        TerminalSelection selection;
        std::string text;
    };
    // Column map of "ls -l /usr/lib x": '-' is column 3, "/usr/lib" spans columns 6 to 13, and 'x'
    // is column 15. In "second  line" the two blanks are columns 6 and 7, and the line ends at
    // column 11. The wide line's first character covers columns 0 and 1.
    const Case cases[] = {
        {"a drag within a line", {{first_screen_line, 3}, {first_screen_line, 5}, SelectionUnit::Character}, "-l "},
        {"a drag backwards is the same",
         {{first_screen_line, 5}, {first_screen_line, 3}, SelectionUnit::Character},
         "-l "},
        {"across lines, without trailing blanks",
         {{first_screen_line, 12}, {first_screen_line + 1, 5}, SelectionUnit::Character},
         "ib x\nsecond"},
        {"a word keeps its path characters",
         {{first_screen_line, 8}, {first_screen_line, 8}, SelectionUnit::Word},
         "/usr/lib"},
        {"a double click between words selects the blank alone",
         {{first_screen_line + 1, 7}, {first_screen_line + 1, 7}, SelectionUnit::Word},
         " "},
        {"a double click past the line's end selects nothing",
         {{first_screen_line + 1, 15}, {first_screen_line + 1, 15}, SelectionUnit::Word},
         ""},
        {"a wide character's second half selects its word",
         {{first_screen_line + 2, 1}, {first_screen_line + 2, 1}, SelectionUnit::Word},
         "\xe4\xb8\xad\xe6\x96\x87"},
        {"whole lines reach into the history",
         {{first_screen_line - 1, 4}, {first_screen_line, 0}, SelectionUnit::Line},
         "old three\nls -l /usr/lib x"},
    };
    for (const Case& c : cases) {
        // A drag's ends may come in either order; the third case shows that a range's columns
        // include both ends.
        EXPECT_EQ(selected_text(screen, selected_range(screen, c.selection)), c.text) << c.name;
    }
}

TEST(TerminalSelection, StaysOnItsTextWhileOutputScrollsAndViewRowsMapToLines) {
    TerminalScreen screen = screen_with_history();
    const std::uint64_t line = line_at_view_row(screen, 0, 0);
    const TerminalSelection selection{{line, 0}, {line, 1}, SelectionUnit::Character};
    // Two more line feeds scroll two lines off the screen. The selection's absolute line numbers
    // still find "ls".
    screen.feed("\r\nmore\r\nand more");
    EXPECT_EQ(selected_text(screen, selected_range(screen, selection)), "ls");
    // Scrolled back by two, the view's top row shows the line that was on top before.
    EXPECT_EQ(line_at_view_row(screen, 0, 2), line);
    EXPECT_EQ(cells_of_line(screen, line).front().ch, U'l');
    // Lines past either end are empty, not an error.
    EXPECT_TRUE(cells_of_line(screen, line + 100).empty());
    const SelectedRange range = selected_range(screen, selection);
    EXPECT_TRUE(range_contains(range, line, 1));
    EXPECT_FALSE(range_contains(range, line, 2));
    EXPECT_FALSE(range_contains(range, line + 1, 0));
}

TEST(TerminalSelection, LinesThatLeftTheHistoryReadAsNothing) {
    TerminalScreen screen(10, 2);
    const TerminalSelection selection{{0, 0}, {0, 3}, SelectionUnit::Character};
    screen.feed("gone\r\n");
    // The 10,100 lines that follow push "gone" out of the history, so the stored selection now
    // names a line that no longer exists.
    for (int i = 0; i < 10'100; ++i) screen.feed("x\r\n");
    EXPECT_EQ(selected_text(screen, selected_range(screen, selection)), "");
}

}  // namespace
}  // namespace remote
