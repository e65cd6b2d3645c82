/*
 * Builds deterministic text for the terminal benchmarks from a seeded generator.
 * mixed_shell_output repeats a block of listing, coloured, UTF-8 and redraw output until the size
 * is reached, and plain_ascii repeats listing lines only. Each call makes a new Lcg with the same
 * seed, so equal sizes give byte-identical output. Every helper draws from the generator it is
 * passed, so the order of the calls fixes the content.
 */
#include "bench/vt/shell_corpus.h"

#include <cstdint>

namespace vtbench {

namespace {

class Lcg {
public:
    // Takes a 64-bit linear congruential step and returns the state's top 31 bits reduced modulo
    // `bound`, so `bound` must be nonzero.
    std::uint32_t next(std::uint32_t bound) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33) % bound;
    }

private:
    // The fixed seed makes every generator start the same sequence.
    std::uint64_t state_ = 42;
};

// One listing line is at most 66 bytes (a five-digit size from 100 to 90099, two minute digits,
// the longest name), ending in CR LF.
void listing_line(std::string& out, Lcg& rng) {
    static const char* const names[] = {"README.md",           "CMakeLists.txt", "build.log", "main.cpp",
                                        "terminal_screen.cpp", "notes.txt",      "Makefile"};
    out += "-rw-r--r--  1 user staff  ";
    out += std::to_string(100 + rng.next(90000));
    out += " Mar  3 12:";
    out += std::to_string(10 + rng.next(50));
    out += ' ';
    out += names[rng.next(7)];
    out += "\r\n";
}

// Each of the five entries resets attributes before its colour and after its text, and one colour
// uses a 256-colour parameter.
void coloured_line(std::string& out, Lcg& rng) {
    static const char* const colours[] = {"01;34", "01;32", "0;33", "01;31", "01;36", "38;5;208"};
    for (int i = 0; i < 5; ++i) {
        out += "\x1b[0m\x1b[";
        out += colours[rng.next(6)];
        out += "mentry_";
        out += std::to_string(rng.next(1000));
        out += "\x1b[0m  ";
    }
    out += "\r\n";
}

void utf8_line(std::string& out, Lcg& rng) {
    static const char* const texts[] = {
        "Gr\xc3\xbc\xc3\x9f"
        "e, ",
        "\xe4\xb8\x96\xe7\x95\x8c ",
        "na\xc3\xafve caf\xc3\xa9 ",
        "\xe2\x9c\x93 done ",
        "\xf0\x9f\x99\x82 ",
        "\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80 "};
    // The index bound 6 matches the six entries of `texts`.
    for (int i = 0; i < 8; ++i) out += texts[rng.next(6)];
    out += "\r\n";
}

// A process monitor's refresh: home, a header in bold, each row placed and erased.
void redraw(std::string& out, Lcg& rng) {
    out += "\x1b[H\x1b[1mPID   USER     %CPU  %MEM  COMMAND\x1b[m\x1b[K";
    // Rows 2 to 24 fill the 24-row screen below the header row.
    for (int row = 2; row <= 24; ++row) {
        out += "\x1b[";
        out += std::to_string(row);
        out += ";1H";
        out += std::to_string(1000 + rng.next(9000));
        out += "  user     ";
        // One draw in four puts the CPU figure in a colour; the foreground reset after it is sent
        // on every row regardless.
        out += rng.next(4) == 0 ? "\x1b[31m" : "";
        out += std::to_string(rng.next(100));
        out += ".";
        out += std::to_string(rng.next(10));
        out += "\x1b[39m   1.2   process-";
        out += std::to_string(row);
        out += "\x1b[K";
    }
    // Erasing below the cursor clears anything left beneath the last row.
    out += "\x1b[J";
}

}  // namespace

std::string mixed_shell_output(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    Lcg rng;
    // The size is checked only between whole blocks, so the result can pass `bytes` by up to one
    // block, and a zero size gives an empty string.
    while (out.size() < bytes) {
        for (int i = 0; i < 30; ++i) listing_line(out, rng);
        for (int i = 0; i < 10; ++i) coloured_line(out, rng);
        for (int i = 0; i < 5; ++i) utf8_line(out, rng);
        redraw(out, rng);
    }
    return out;
}

std::string plain_ascii(std::size_t bytes) {
    std::string out;
    // The slack of 128 covers the overshoot of one final listing line.
    out.reserve(bytes + 128);
    Lcg rng;
    while (out.size() < bytes) listing_line(out, rng);
    return out;
}

}  // namespace vtbench
