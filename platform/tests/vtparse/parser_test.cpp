/*
 * Pins the parser's behaviour with golden traces from TraceRecorder, replays each trace with every
 * chunk boundary and byte by byte, and checks the limits: dropped parameters, intermediates and
 * OSC bytes, saturated numbers, and the overflow and truncated flags.
 */
#include "platform/vtparse/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/vtparse/trace_recorder.h"

namespace vtparse {
namespace {

using testing::TraceRecorder;

// A new parser and recorder per call, so no state carries over between inputs.
std::string parse(std::string_view bytes, Limits limits = {}) {
    Parser parser(limits);
    TraceRecorder recorder;
    parser.feed(bytes, recorder);
    return recorder.finish();
}

struct TraceCase {
    const char* name;
    std::string input;
    std::string trace;
};

// Golden traces: the bytes in, every action out.
const std::vector<TraceCase>& trace_cases() {
    static const std::vector<TraceCase> cases = {
        {"plain text and controls", "ab\r\ncd\x07\x7f", "print ab\nexecute 0D\nexecute 0A\nprint cd\nexecute 07\n"},
        {"csi without parameters", "\x1b[m", "csi   m\n"},
        {"csi empty parameters", "\x1b[;5H", "csi ;5  H\n"},
        {"csi colon sub-parameters", "\x1b[38:2::255:0:0;1m", "csi 38:2::255:0:0;1  m\n"},
        {"csi private marker", "\x1b[?1049h", "csi 1049 ? h\n"},
        {"csi intermediate", "\x1b[2 q", "csi 2   q\n"},
        {"marker after parameter is ignored", "\x1b[1?2hx", "print x\n"},
        {"parameter after intermediate is ignored", "\x1b[1 2hx", "print x\n"},
        {"controls inside csi execute", "\x1b[1\n2H", "execute 0A\ncsi 12  H\n"},
        {"esc restarts a sequence", "\x1b[12\x1b[3A", "csi 3  A\n"},
        {"can cancels a sequence",
         "\x1b[12\x18"
         "A",
         "execute 18\nprint A\n"},
        {"sub cancels a sequence",
         "\x1b]0;t\x1a"
         "A",
         "execute 1A\nprint A\n"},
        {"bytes above 0x7f inside csi are dropped",
         "\x1b[1\xc3\xa9"
         "2H",
         "csi 12  H\n"},
        {"esc dispatch",
         "\x1b"
         "7\x1b"
         "8\x1b"
         "M\x1b"
         "c",
         "esc   7\nesc   8\nesc   M\nesc   c\n"},
        {"esc with intermediate", "\x1b(B", "esc  ( B\n"},
        {"osc ended by bel", "\x1b]0;title\x07x", "osc 0;title\nprint x\n"},
        {"osc ended by st", "\x1b]2;t\xc3\xa9\x1b\\x", "osc 2;t\xc3\xa9\nesc   \\\nprint x\n"},
        {"dcs", "\x1bP1$qm\x1b\\", "dcs_hook 1 $ q\ndcs_put m\ndcs_unhook\nesc   \\\n"},
        {"sos pm apc are skipped", "\x1bXa\x07\x1b\\\x1b^b\x1b\\\x1b_c\x1b\\z",
         "esc   \\\nesc   \\\nesc   \\\nprint z\n"},
        {"utf-8 two three four bytes", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", "print <U+E9><U+4E2D><U+1F600>\n"},
        {"c1 as code point executes",
         "a\xc2\x9b"
         "b",
         "print a\nexecute 9B\nprint b\n"},
        {"stray continuation byte",
         "a\x80"
         "b",
         "print a<U+FFFD>b\n"},
        {"invalid lead bytes", "\xc0\xc1\xf5\xff", "print <U+FFFD><U+FFFD><U+FFFD><U+FFFD>\n"},
        {"overlong three bytes", "\xe0\x80\x80", "print <U+FFFD><U+FFFD><U+FFFD>\n"},
        {"surrogate", "\xed\xa0\x80", "print <U+FFFD><U+FFFD><U+FFFD>\n"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "print <U+FFFD><U+FFFD><U+FFFD><U+FFFD>\n"},
        {"cut short by text",
         "\xe4\xb8"
         "a",
         "print <U+FFFD>a\n"},
        {"cut short by escape", "\xe4\x1b[m", "print <U+FFFD>\ncsi   m\n"},
    };
    return cases;
}

// Each input goes in one call, so printable runs and digit strings take the parser's fast paths.
TEST(VtParser, GoldenTraces) {
    for (const auto& c : trace_cases()) {
        EXPECT_EQ(parse(c.input), c.trace) << c.name;
    }
}

// A chunk boundary at any position, and one byte at a time, reports the same actions.
TEST(VtParser, EverySplitPointGivesTheSameTrace) {
    for (const auto& c : trace_cases()) {
        // Every cut from 1 to size - 1 splits the input in two, including inside UTF-8 characters
        // and parameters.
        for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
            Parser parser;
            TraceRecorder recorder;
            parser.feed(std::string_view(c.input).substr(0, cut), recorder);
            parser.feed(std::string_view(c.input).substr(cut), recorder);
            EXPECT_EQ(recorder.finish(), c.trace) << c.name << " cut at " << cut;
        }
        Parser parser;
        TraceRecorder recorder;
        // One byte per feed call shrinks every fast path to a single byte.
        for (char byte : c.input) parser.feed(std::string_view(&byte, 1), recorder);
        EXPECT_EQ(recorder.finish(), c.trace) << c.name << " byte by byte";
    }
}

// State is visible between feeds: ESC [ waits in CsiEntry, digits move it to CsiParam, the final
// byte returns it to Ground.
TEST(VtParser, StateReturnsToGroundAfterEachSequence) {
    Parser parser;
    TraceRecorder recorder;
    parser.feed("\x1b[", recorder);
    EXPECT_EQ(parser.state(), Parser::State::CsiEntry);
    parser.feed("1;2", recorder);
    EXPECT_EQ(parser.state(), Parser::State::CsiParam);
    parser.feed("H", recorder);
    EXPECT_EQ(parser.state(), Parser::State::Ground);
}

TEST(VtParser, ExcessParametersAreDroppedAndFlagged) {
    std::string input = "\x1b[";
    // Forty parameters against the default limit, of which the expected trace keeps the first 32.
    for (int i = 1; i <= 40; ++i) input += std::to_string(i) + (i < 40 ? ";" : "");
    input += "m";
    std::string expected = "csi ";
    for (int i = 1; i <= 32; ++i) expected += std::to_string(i) + (i < 32 ? ";" : "");
    expected += "  m overflow\n";
    EXPECT_EQ(parse(input), expected);

    // Sub-parameters count against the value limit; a dropped parameter takes its own with it.
    Limits small;
    small.max_params = 2;
    small.max_values = 3;
    // Parameter 1 fills all three value slots, so :4 overflows, and ;5 is dropped because no value
    // slot is left.
    EXPECT_EQ(parse("\x1b[1:2:3:4;5m", small), "csi 1:2:3  m overflow\n");
    // Two parameters fill max_params, so ;4 and its :5 are dropped together.
    EXPECT_EQ(parse("\x1b[1;2:3;4:5m", small), "csi 1;2:3  m overflow\n");
}

TEST(VtParser, NumericValuesSaturate) {
    // Default limits saturate the oversized number at 65535 without disturbing the next parameter.
    EXPECT_EQ(parse("\x1b[123456789012345678901234567890;7H"), "csi 65535;7  H\n");
    Limits limits;
    limits.max_value = 0xFFFFFFFFu;  // may not reach the missing marker
    // The parser clamps max_value to one below kMissing, 4294967294, so a saturated value still
    // reads as a number.
    EXPECT_EQ(parse("\x1b[99999999999999999999m", limits), "csi 4294967294  m\n");
}

TEST(VtParser, ExcessIntermediatesAreFlagged) {
    // Six intermediates arrive; the first four are kept and the rest set overflow.
    EXPECT_EQ(parse("\x1b[ !\"#$%q"), "csi   !\"# q overflow\n");
}

TEST(VtParser, LongOscIsTruncatedToItsBound) {
    Limits limits;
    limits.max_osc_bytes = 8;
    // The eight kept bytes are "0;abcdef"; the remaining five set truncated.
    EXPECT_EQ(parse("\x1b]0;abcdefghijk\x07", limits), "osc 0;abcdef truncated\n");
    // The next string starts with an empty buffer and no flag.
    EXPECT_EQ(parse("\x1b]0;abcdefghijk\x07\x1b]1;x\x07", limits), "osc 0;abcdef truncated\nosc 1;x\n");
}

TEST(VtParser, LongPrintableRunsArriveWhole) {
    struct RunCounter : Handler {
        std::size_t runs = 0;
        std::size_t chars = 0;
        void print(char32_t) override { ++chars; }
        void print_ascii(std::string_view run) override {
            ++runs;
            chars += run.size();
        }
        void execute(std::uint8_t) override {}
    } counter;
    Parser parser;
    std::string line(1000, 'x');
    // A single feed: each 1000-byte line reaches print_ascii as one run, split only by the
    // newline, which goes to execute.
    parser.feed(line + "\n" + line, counter);
    // chars alone would match per-character print as well; runs proves whole-run delivery.
    EXPECT_EQ(counter.runs, 2u);
    EXPECT_EQ(counter.chars, 2000u);
}

}  // namespace
}  // namespace vtparse
