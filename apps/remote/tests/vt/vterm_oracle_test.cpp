// The terminal model against libvterm on what real programs printed (recorded by
// tools/vtrecord/record.py at 80x24): every cell's character, combining marks, width, colours
// and attributes, and the cursor, after every chunk of 512 bytes and at the end.
#include <gtest/gtest.h>
#include <vterm.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "vt/cell_text.h"
#include "vt/terminal_screen.h"

namespace remote {
namespace {

// The grid size of the recordings. Both terminals are built at this size, and first_difference
// walks every cell of it.
constexpr int kColumns = 80;
constexpr int kRows = 24;
// Both sides are fed and compared after each slice of this many bytes, so a divergence is reported
// near where it began rather than only at the end; the last slice can be shorter.
constexpr std::size_t kCheckpointBytes = 512;

std::string recording(const std::string& name) {
    // The name is the recording's stem: "vim" reads recordings/vim.bin under REMOTE_SOURCE_DIR.
    const std::string path = std::string(REMOTE_SOURCE_DIR) + "/apps/remote/tests/vt/recordings/" + name + ".bin";
    std::ifstream in(path, std::ios::binary);
    // A missing file is a failed expectation, not a stop. The stream then yields an empty string,
    // which the caller's ASSERT_FALSE(bytes.empty()) catches.
    EXPECT_TRUE(in.good()) << "missing recording " << path;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes libvterm's colour in the same form as the CellColor overload: "default", a palette index,
// or "#r,g,b", so equal colours give equal strings.
std::string describe_color(const VTermColor& color, bool foreground) {
    // libvterm marks the default colour separately for each role, so the caller says which role
    // this is. Default is checked before indexed, so a default colour is never printed as an
    // index.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return "default";
    if (VTERM_COLOR_IS_INDEXED(&color)) return std::to_string(color.indexed.idx);
    return "#" + std::to_string(color.rgb.red) + "," + std::to_string(color.rgb.green) + "," +
           std::to_string(color.rgb.blue);
}

// Index is checked before RGB; a colour that is neither is written as "default".
std::string describe_color(CellColor color) {
    if (const auto index = color.index()) return std::to_string(*index);
    if (const auto rgb = color.rgb_value())
        return "#" + std::to_string(rgb->r) + "," + std::to_string(rgb->g) + "," + std::to_string(rgb->b);
    return "default";
}

// A cell as text both sides can produce: characters, width, colours, attributes. Faint and
// invisible are left out: this libvterm does not keep them.
std::string describe(const VTermScreenCell& cell) {
    std::string text;
    // libvterm marks a wide character's right half with an all-ones first character. The
    // TerminalCell overload marks it with width 0, and both print the same placeholder.
    if (cell.chars[0] == 0xFFFFFFFFu) return "(second half)";
    // A cell holding no character is written as a single space.
    if (cell.chars[0] == 0) {
        text = " ";
    } else {
        // Writes the base character, then its combining marks, stopping at the first zero or at
        // VTERM_MAX_CHARS_PER_CELL.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) append_cell_char(text, cell.chars[i]);
    }
    // The width is printed as an integer, for example " w2" for the left half of a wide character.
    text += " w" + std::to_string(static_cast<int>(cell.width));
    text += " fg " + describe_color(cell.fg, true) + " bg " + describe_color(cell.bg, false);
    // This libvterm erases with the whole pen; bold, italic and blink on a cell without a
    // character show nothing, so they are left out there.
    const bool empty = cell.chars[0] == 0;
    if (cell.attrs.bold && !empty) text += " bold";
    if (cell.attrs.italic && !empty) text += " italic";
    if (cell.attrs.underline) text += " underline";
    if (cell.attrs.blink && !empty) text += " blink";
    if (cell.attrs.reverse) text += " inverse";
    if (cell.attrs.strike) text += " strike";
    return text;
}

std::string describe(const TerminalCell& cell) {
    // Returns before colours and attributes are written, so for a right half only the placeholder
    // is compared, as on the libvterm side.
    if (cell.width == 0) return "(second half)";
    std::string text;
    append_cell_text(text, cell);
    text += " w" + std::to_string(static_cast<int>(cell.width));
    text += " fg " + describe_color(cell.style.fg) + " bg " + describe_color(cell.style.bg);
    // Bold, italic and blink are written even on empty cells here, while the libvterm side drops
    // them there. The screens only match if ours keeps these off cells without a character.
    if (cell.has(cell_attr::kBold)) text += " bold";
    if (cell.has(cell_attr::kItalic)) text += " italic";
    if (cell.has(cell_attr::kUnderline)) text += " underline";
    if (cell.has(cell_attr::kBlink)) text += " blink";
    if (cell.has(cell_attr::kInverse)) text += " inverse";
    if (cell.has(cell_attr::kStrike)) text += " strike";
    return text;
}

// The first difference between the two screens, or nothing.
std::string first_difference(const TerminalScreen& ours, VTerm* vt) {
    VTermScreen* screen = vterm_obtain_screen(vt);
    // Goes through rows first, then columns, so the mismatch reported is the topmost, then
    // leftmost, one.
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            VTermScreenCell cell;
            vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
            const std::string theirs = describe(cell);
            const std::string mine = describe(ours.cell(static_cast<std::size_t>(r), static_cast<std::size_t>(c)));
            // Gives text such as "row 3 col 10: ours 'a w1 fg default bg default', libvterm 'b w1
            // fg default bg default'".
            if (theirs != mine)
                return "row " + std::to_string(r) + " col " + std::to_string(c) + ": ours '" + mine + "', libvterm '" +
                       theirs + "'";
        }
    }
    // The cursor is compared only once every cell matches, so a cell difference is reported in
    // preference to a cursor one.
    VTermPos cursor;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
    if (static_cast<std::size_t>(cursor.row) != ours.cursor_row() ||
        static_cast<std::size_t>(cursor.col) != ours.cursor_col())
        return "cursor: ours " + std::to_string(ours.cursor_row()) + "," + std::to_string(ours.cursor_col()) +
               ", libvterm " + std::to_string(cursor.row) + "," + std::to_string(cursor.col);
    // An empty string means the cells and the cursor agree. The test's loop stops at the first
    // result that is not empty.
    return "";
}

TEST(TerminalAgainstLibvterm, RecordedProgramsGiveTheSameCells) {
    for (const char* name : {"colours", "wide", "less", "man", "vim", "top", "htop", "mc"}) {
        const std::string bytes = recording(name);
        ASSERT_FALSE(bytes.empty()) << name;
        TerminalScreen ours(kColumns, kRows);
        // vterm_new takes rows before columns, the reverse of TerminalScreen's constructor.
        VTerm* vt = vterm_new(kRows, kColumns);
        // Turns on UTF-8 input, so multi-byte characters in the recordings are decoded as
        // characters rather than as separate bytes.
        vterm_set_utf8(vt, 1);
        VTermScreen* screen = vterm_obtain_screen(vt);
        // The alternate screen is enabled before the reset, so programs that switch to it get a
        // separate buffer on the libvterm side.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        std::string difference;
        std::size_t at = 0;
        // Stops at the first slice that leaves a difference, so `at` in the failure message is
        // that slice's end: 1536 when the third 512-byte slice diverged.
        while (at < bytes.size() && difference.empty()) {
            // The last slice takes whatever is left: a 1300-byte recording is fed as 512, 512 and
            // 276 bytes.
            const std::size_t n = std::min(kCheckpointBytes, bytes.size() - at);
            ours.feed(std::string_view(bytes).substr(at, n));
            vterm_input_write(vt, bytes.data() + at, n);
            at += n;
            difference = first_difference(ours, vt);
        }
        EXPECT_EQ(difference, "") << name << " after " << at << " of " << bytes.size() << " bytes";
        // The ASSERT above leaves the test before vterm_new is called, so an empty recording never
        // creates a VTerm to free.
        vterm_free(vt);
    }
}

}  // namespace
}  // namespace remote
