// Feed throughput of the parser and the terminal screen on typical shell output, in 4 KiB chunks
// that split UTF-8 characters and escape sequences, beside a memcpy of the same bytes and beside
// libvterm on an 80x24 screen, each also in interleaved rounds against ours. Also prints what a
// full history costs in memory.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/common/interleaved.h"
#include "bench/vt/shell_corpus.h"
#include "platform/vtparse/parser.h"
#include "vt/terminal_screen.h"

namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kCorpusBytes = 4u << 20;

template <class Feed>
void in_chunks(std::string_view bytes, Feed&& feed) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) feed(bytes.substr(at, kChunk));
}

class CountingHandler : public vtparse::Handler {
public:
    std::size_t count = 0;
    void print(char32_t) override { ++count; }
    void print_ascii(std::string_view run) override { count += run.size(); }
    void execute(std::uint8_t) override { ++count; }
    void csi_dispatch(const vtparse::Sequence& seq) override { count += seq.params.size(); }
};

void bm_memcpy(benchmark::State& state, const std::string* corpus) {
    std::vector<char> target(kChunk);
    for (auto _ : state) {
        in_chunks(*corpus, [&](std::string_view chunk) {
            std::memcpy(target.data(), chunk.data(), chunk.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus->size()));
}

void bm_parser(benchmark::State& state, const std::string* corpus) {
    vtparse::Parser parser;
    CountingHandler handler;
    for (auto _ : state) {
        in_chunks(*corpus, [&](std::string_view chunk) { parser.feed(chunk, handler); });
        benchmark::DoNotOptimize(handler.count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus->size()));
}

void bm_screen(benchmark::State& state, const std::string* corpus) {
    remote::TerminalScreen screen(80, 24);
    for (auto _ : state) {
        in_chunks(*corpus, [&](std::string_view chunk) { screen.feed(chunk); });
        benchmark::DoNotOptimize(screen.cursor_col());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus->size()));
}

void bm_libvterm(benchmark::State& state, const std::string* corpus) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (auto _ : state) {
        in_chunks(*corpus, [&](std::string_view chunk) { vterm_input_write(vt, chunk.data(), chunk.size()); });
        char discard[256];
        while (vterm_output_read(vt, discard, sizeof discard) > 0) {}
    }
    vterm_free(vt);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus->size()));
}

// The screen fed in 4 KiB chunks must equal the one fed in a single chunk; also reports how many
// chunk boundaries fall inside a sequence or a UTF-8 character, so the split is known to matter.
bool chunked_equals_whole(const char* name, const std::string& corpus) {
    remote::TerminalScreen whole(80, 24);
    whole.feed(corpus);
    remote::TerminalScreen chunked(80, 24);
    vtparse::Parser probe;
    CountingHandler ignore;
    std::size_t inside_sequence = 0;
    std::size_t inside_utf8 = 0;
    in_chunks(corpus, [&](std::string_view chunk) {
        chunked.feed(chunk);
        probe.feed(chunk, ignore);
        std::size_t next = static_cast<std::size_t>(chunk.data() - corpus.data()) + chunk.size();
        if (probe.state() != vtparse::Parser::State::Ground) ++inside_sequence;
        if (next < corpus.size() && (static_cast<unsigned char>(corpus[next]) & 0xC0) == 0x80) {
            ++inside_utf8;
        }
    });
    bool same = whole.rows() == chunked.rows() && whole.cursor_col() == chunked.cursor_col() &&
                whole.cursor_row() == chunked.cursor_row();
    std::printf(
        "%s: %zu bytes, %zu chunk boundaries inside an escape sequence, %zu inside a UTF-8 "
        "character; chunked screen %s the single-chunk screen\n",
        name, corpus.size(), inside_sequence, inside_utf8, same ? "equals" : "DIFFERS FROM");
    return same;
}

// Ours against libvterm and against the memcpy floor, round by round on the same corpus, so a
// machine that slows down part way slows both sides of a round; prints the medians.
void interleaved(const char* name, const std::string& corpus, int rounds) {
    remote::TerminalScreen ours(80, 24);
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    vterm_screen_reset(vterm_obtain_screen(vt), 1);
    std::vector<char> target(kChunk);
    const auto feed_ours = [&] { in_chunks(corpus, [&](std::string_view chunk) { ours.feed(chunk); }); };
    const auto feed_libvterm = [&] {
        in_chunks(corpus, [&](std::string_view chunk) { vterm_input_write(vt, chunk.data(), chunk.size()); });
        char discard[256];
        while (vterm_output_read(vt, discard, sizeof discard) > 0) {}
    };
    const auto copy = [&] {
        in_chunks(corpus, [&](std::string_view chunk) {
            std::memcpy(target.data(), chunk.data(), chunk.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        });
    };
    const auto mb_per_s = [&](double seconds) { return static_cast<double>(corpus.size()) / 1e6 / seconds; };
    const bench::Comparison theirs = bench::interleaved(rounds, feed_libvterm, feed_ours);
    std::printf(
        "%s: ours %.0f MB/s, libvterm %.1f MB/s; ours %.1fx libvterm (median of %d interleaved rounds, CPU; "
        "wall %.1fx)\n",
        name, mb_per_s(theirs.median_second.cpu), mb_per_s(theirs.median_first.cpu), theirs.median_ratio.cpu, rounds,
        theirs.median_ratio.wall);
    const bench::Comparison floor = bench::interleaved(rounds, feed_ours, copy);
    std::printf("%s: ours takes %.1fx a memcpy of the same chunks (median of %d interleaved rounds, CPU; wall %.1fx)\n",
                name, floor.median_ratio.cpu, rounds, floor.median_ratio.wall);
    vterm_free(vt);
}

// The process's resident memory, from /proc/self/statm.
std::size_t resident_bytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long pages = 0;
    unsigned long resident = 0;
    if (std::fscanf(statm, "%lu %lu", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Lines that fill every column, the most a history line can cost.
std::string full_width_lines(std::size_t columns, std::size_t count) {
    std::string out;
    out.reserve((columns + 2) * count);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < columns; ++c) out += static_cast<char>('!' + (i + c) % 94);
        out += "\r\n";
    }
    return out;
}

// A screen fed until its history is full, in a child process of its own so that memory freed
// by one case cannot hide the growth of the next. The growth leaves out the screen's own grids.
void scrollback_memory(const char* name, std::uint16_t columns, std::uint16_t rows, const std::string& corpus) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        remote::TerminalScreen screen(columns, rows);
        const std::size_t before = resident_bytes();
        // Again while lines can still be added; lines that cost more fill the bytes first.
        for (int pass = 0; pass < 3 && screen.scrollback_size() < remote::kScrollbackMaxLines; ++pass) {
            in_chunks(corpus, [&](std::string_view chunk) { screen.feed(chunk); });
        }
        const std::size_t after = resident_bytes();
        std::printf("scrollback %ux%u %s: %zu lines, scrollback_bytes %.1f MB, resident growth %.1f MB\n", columns,
                    rows, name, screen.scrollback_size(), static_cast<double>(screen.scrollback_bytes()) / 1e6,
                    static_cast<double>(after - before) / 1e6);
        std::fflush(stdout);
        _exit(screen.scrollback_size() > 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("scrollback %ux%u %s: the measuring process failed\n", columns, rows, name);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const std::string mixed = vtbench::mixed_shell_output(kCorpusBytes);
    static const std::string plain = vtbench::plain_ascii(kCorpusBytes);
    if (!chunked_equals_whole("mixed", mixed) || !chunked_equals_whole("plain", plain)) {
        return EXIT_FAILURE;
    }
    interleaved("mixed", mixed, 7);
    interleaved("plain_ascii", plain, 7);
    // Enough lines to fill the history by one bound or the other.
    const std::size_t full_lines = remote::kScrollbackMaxLines + 2000;
    scrollback_memory("shell output", 80, 24, mixed);
    scrollback_memory("full-width lines", 80, 24, full_width_lines(80, full_lines));
    scrollback_memory("shell output", 200, 60, mixed);
    scrollback_memory("full-width lines", 200, 60, full_width_lines(200, full_lines));
    struct Corpus {
        const char* name;
        const std::string* bytes;
    };
    for (Corpus c : {Corpus{"mixed", &mixed}, Corpus{"plain_ascii", &plain}}) {
        std::string suffix = std::string("/") + c.name;
        benchmark::RegisterBenchmark(("memcpy" + suffix).c_str(), bm_memcpy, c.bytes);
        benchmark::RegisterBenchmark(("vtparse" + suffix).c_str(), bm_parser, c.bytes);
        benchmark::RegisterBenchmark(("terminal_screen" + suffix).c_str(), bm_screen, c.bytes);
        benchmark::RegisterBenchmark(("libvterm" + suffix).c_str(), bm_libvterm, c.bytes);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}
