// The worker against real VNC servers started here on loopback: TigerVNC's Xvnc (security
// None and VncAuth) and x11vnc on Xvfb.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rfb/socket_stream.h"
#include "rfb/vnc_session.h"
#include "tools/rfbtest/scripted_rfb_server.h"
#include "tools/rfbtest/wire_builder.h"
#include "tools/testsupport/isolated_env.h"
#include "tools/testsupport/processes.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The colour that xsetroot paints as #3366cc in the tests; frames are compared against it pixel by
// pixel.
constexpr std::uint32_t kDrawn = rfbtest::rgb(0x33, 0x66, 0xCC);

// Fails the test, naming the Debian package, when a peer program is missing.
::testing::AssertionResult have(const char* path, const char* package) {
    // access with X_OK checks that the path exists and is executable by this process, which is
    // what execv in Child and run need later.
    if (::access(path, X_OK) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " is missing: install the Debian package " << package;
}

// A child process that this test started; ended by its pid when the object goes.
class Child {
public:
    // Runs argv; with a display fd, the child's fd 5 is a pipe whose first line is read back.
    Child(std::vector<std::string> argv, bool display_fd, const std::string& output = "/dev/null") {
        // Both ends stay -1 unless a pipe is wanted. If creating the pipe fails, the constructor
        // returns before forking, leaving pid_ at -1 and the display empty, which callers read the
        // same way as a server that did not start.
        int pipe_fds[2] = {-1, -1};
        if (display_fd && ::pipe(pipe_fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // In the child, stdout and stderr both go to `output`, created or truncated with mode
            // 0600; only tests that name a log file ever read it.
            int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            // fd 5 is fixed because the servers are started with -displayfd 5; the child closes
            // the read end so that only the parent holds it.
            if (display_fd) {
                ::dup2(pipe_fds[1], 5);
                ::close(pipe_fds[0]);
            }
            // The char pointers point into argv's own strings, which live until execv replaces the
            // process, and the list ends with the null that execv needs. An exec failure exits
            // with 127 through _exit, so the forked copy runs no destructors and no test code.
            std::vector<char*> args;
            for (auto& a : argv) args.push_back(a.data());
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        // Without a display pipe the constructor returns right after the fork, without waiting for
        // the program to be ready; wait_listening or log polling covers that case.
        if (!display_fd) return;
        ::close(pipe_fds[1]);
        // Reads one byte at a time up to the first newline, so the constructor blocks until the
        // server writes its display number; for example, a line "1" gives display_ ":1".
        std::string line;
        char c;
        while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(pipe_fds[0]);
        // An empty line (the child died or wrote nothing) leaves display_ empty, which the tests
        // treat as the server not having started.
        if (!line.empty()) display_ = ":" + line;
    }
    // x11vnc now and then stays in its clean-up after a terminate.
    ~Child() { testsupport::end_process(pid_); }
    // Copies are deleted so that no two objects end the same pid.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    const std::string& display() const { return display_; }

private:
    // Stays -1 when the pipe or the fork failed; in either case display_ stays empty.
    pid_t pid_ = -1;
    // ":" followed by the first line read from fd 5, or empty.
    std::string display_;
};

// Runs a program to completion with no timeout and returns its exit code: 127 when execv failed,
// and -1 when the program ended by a signal.
int run(std::vector<std::string> argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Tries a VNC connection every 100 ms for up to 15 s. It is used for x11vnc, which is started
// without a display pipe, so its readiness shows only as a listening port.
bool wait_listening(std::uint16_t port) {
    auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
        if (connect_vnc("127.0.0.1", port).ok()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Waits for a frame whose every pixel is `colour`; returns how many pixels differ in the last.
std::size_t wait_for_solid_frame(VncSession& session, std::uint32_t colour, std::chrono::seconds timeout = 20s) {
    // SIZE_MAX means no usable frame was seen, so a timeout before any frame returns SIZE_MAX and
    // never a false 0.
    std::size_t differing = SIZE_MAX;
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && differing != 0) {
        // Only newly handed-over frames with a generation above 0 are counted; generation 0 is a
        // picture that no update has written yet.
        if (auto taken = session.take_new_frame(); taken && taken->picture.generation() > 0) {
            const Framebuffer* f = &taken->picture;
            differing = 0;
            // Counts mismatching pixels over the whole frame; for example, one stray pixel in
            // 320x200 gives 1, and the loop keeps waiting for a later frame.
            for (std::uint16_t y = 0; y < f->height(); ++y)
                for (std::uint16_t x = 0; x < f->width(); ++x) differing += f->pixel_at(x, y) != colour;
        }
        std::this_thread::sleep_for(20ms);
    }
    return differing;
}

// Waits up to 20 s for the status to leave Connecting and then returns whatever it is, so a Failed
// status reaches the assertion with its sentence.
SessionStatus wait_settled(const VncSession& session) {
    auto deadline = Clock::now() + 20s;
    while (session.status().kind == SessionStatus::Kind::Connecting && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return session.status();
}

// Xvnc on a free port; extra arguments choose the security types.
std::unique_ptr<Child> start_xvnc(std::uint16_t port, std::vector<std::string> security) {
    // -displayfd 5 matches the fd that Child pipes back, giving the display name once Xvnc is
    // ready. The 320x200 geometry is what the pixel comparisons below hard-code. -localhost keeps
    // the RFB port on loopback, -nolisten tcp stops X11 over TCP, and -noreset keeps the server
    // from resetting, and losing the painted root, when its last X client disconnects.
    std::vector<std::string> argv = {"/usr/bin/Xvnc", "-displayfd", "5",       "-rfbport", std::to_string(port),
                                     "-localhost",    "-geometry",  "320x200", "-depth",   "24",
                                     "-nolisten",     "tcp",        "-noreset"};
    // The security arguments go after the fixed ones.
    argv.insert(argv.end(), security.begin(), security.end());
    return std::make_unique<Child>(argv, true);
}

// Paints the root, connects, and checks the frame; it then types q and Return and looks for both
// in xev's log, in that order.
TEST(VncPeers, XvncWithoutSecurityDeliversTheDrawnColourAndReceivesKeys) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    ASSERT_TRUE(have("/usr/bin/xev", "x11-utils"));
    // unused_port gives a free port for Xvnc to bind; the display number is learnt separately
    // through fd 5.
    std::uint16_t port = rfbtest::unused_port();
    auto server = start_xvnc(port, {"-SecurityTypes", "None"});
    ASSERT_FALSE(server->display().empty()) << "Xvnc did not start";
    ASSERT_EQ(run({"/usr/bin/xsetroot", "-display", server->display(), "-solid", "#3366cc"}), 0);

    // xev's output goes to a file that the test rereads. stdbuf -oL line-buffers it, so each event
    // reaches the file as soon as xev prints it rather than when a buffer fills.
    std::string xev_log = testsupport::make_temp_dir("xev") + "/xev.log";
    Child xev({"/usr/bin/stdbuf", "-oL", "/usr/bin/xev", "-root", "-event", "keyboard", "-display", server->display()},
              false, xev_log);

    auto session = start_vnc_session("127.0.0.1", port);
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(wait_settled(*session), SessionStatus::connected());
    // 320x200 is the geometry given to Xvnc.
    EXPECT_EQ(session->framebuffer_size(), (FramebufferSize{320, 200}));
    EXPECT_EQ(wait_for_solid_frame(*session, kDrawn), 0u);

    std::this_thread::sleep_for(500ms);  // xev selects its events
    // Each keysym is pressed and released before the next; 0x71 and 0xFF0D are the keysyms that
    // xev reports below as q and Return.
    for (std::uint32_t keysym : {0x71u, 0xFF0Du}) {
        ASSERT_TRUE(session->send_input(VncKey{true, keysym}).ok());
        ASSERT_TRUE(session->send_input(VncKey{false, keysym}).ok());
    }
    std::string log;
    auto deadline = Clock::now() + 10s;
    // Rereads the whole log every 100 ms for up to 10 s. Return is the last key sent, so seeing it
    // means the earlier events are already in the file.
    while (Clock::now() < deadline) {
        std::ifstream in(xev_log);
        std::stringstream text;
        text << in.rdbuf();
        log = text.str();
        if (log.find("keysym 0xff0d, Return") != std::string::npos) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(log.find("KeyPress event"), std::string::npos) << log;
    EXPECT_NE(log.find("keysym 0x71, q"), std::string::npos) << log;
    EXPECT_NE(log.find("keysym 0xff0d, Return"), std::string::npos) << log;
    // The order in the log must match the order in which the keys were sent.
    EXPECT_LT(log.find("keysym 0x71, q"), log.find("keysym 0xff0d, Return")) << log;
}

// An X window dump (xwd's format): a header of big-endian 32-bit fields and a name, colour
// entries of 12 bytes, then the rows. Only 32-bit true-colour pixels with 8-bit channels.
constexpr std::size_t kXwdHeader = 100;

// Writes 25 big-endian fields, which fill exactly kXwdHeader bytes, then the 8-byte name, no
// colour entries, and rows of width*4 bytes. Field 0 is the header size including the name (108),
// field 19 is the colour-entry count (0), fields 4 and 5 are the size, field 7 is a byte order
// that dump_root reads as not lsb-first, field 11 is 32 bits per pixel, field 12 is the row
// stride, and fields 14–16 are the channel masks that dump_root accepts.
std::vector<std::uint8_t> make_xwd(std::uint16_t width, std::uint16_t height,
                                   const std::function<std::uint32_t(unsigned x, unsigned y)>& colour) {
    std::vector<std::uint8_t> out;
    const std::uint32_t fields[] = {
        kXwdHeader + 8, 7,      2,    24, width, height, 0,     1,      32, 1, 32, 32, width * 4u, 4,
        0xFF0000,       0xFF00, 0xFF, 8,  256,   0,      width, height, 0,  0, 0};
    for (std::uint32_t f : fields) store_be32(out, f);
    // Building the std::string with an explicit length keeps the terminating zero, giving exactly
    // the 8 name bytes that field 0 counts.
    for (char c : std::string("pattern\0", 8)) out.push_back(static_cast<std::uint8_t>(c));
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            // Swaps the lowest byte of the colour with its third byte and drops the top byte, the
            // inverse of the swap in dump_root; for example, 0x00112233 is stored as 0x00332211.
            store_be32(out, ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
    return out;
}

// The root window as xwd dumps it, in Framebuffer::pixel_at's packing; empty when it fails.
std::vector<std::uint32_t> dump_root(const std::string& display, const std::string& path) {
    // xwd writes the whole root window to `path`. Any non-zero exit gives an empty result, which
    // callers see as a size other than 320*200 and retry.
    if (run({"/usr/bin/xwd", "-root", "-silent", "-display", display, "-out", path}) != 0) return {};
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file shorter than the fixed header is refused before any field is read.
    if (d.size() < kXwdHeader) return {};
    // Field i is the big-endian word at byte 4*i of the header; lsb_first is true when field 7 is
    // zero.
    auto field = [&](std::size_t i) { return load_be32(&d[4 * i]); };
    const std::uint32_t width = field(4), height = field(5), lsb_first = field(7) == 0, bits = field(11);
    const std::uint32_t stride = field(12);
    // Pixels start after the header (whose size field includes the name) plus 12 bytes per colour
    // entry; for example, 108 + 0*12 = 108 for files from make_xwd.
    const std::size_t start = std::size_t{field(0)} + std::size_t{field(19)} * 12;
    // Only 32 bits per pixel with the 0xFF0000, 0xFF00 and 0xFF masks is decoded; any other layout
    // returns empty.
    if (bits != 32 || field(14) != 0xFF0000 || field(15) != 0xFF00 || field(16) != 0xFF) return {};
    // Checks that all rows of `stride` bytes are present before indexing; rows are addressed by
    // stride, not by width*4.
    if (d.size() < start + std::size_t{stride} * height) return {};
    std::vector<std::uint32_t> pixels;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &d[start + std::size_t{y} * stride + 4 * x];
            const std::uint32_t v = lsb_first ? load_packed_pixel(p) : load_be32(p);
            // Applies the same byte swap as make_xwd and sets 0xFF in the top byte, so the result
            // compares directly with Framebuffer::pixel_at and with pattern().
            pixels.push_back(((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16) | 0xFF000000u);
        }
    return pixels;
}

// Pictures that a server codes in different ways: two colours, a few in long runs, a dozen, a
// gradient, dozens in runs, and more than a palette holds in runs.
std::uint32_t pattern(unsigned kind, unsigned x, unsigned y) {
    // Each channel is narrowed to 8 bits, so values above 255 wrap; for example, case 3 at y = 100
    // gives green 300 mod 256 = 44.
    auto rgb = [](unsigned r, unsigned g, unsigned b) {
        return rfbtest::rgb(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
    };
    switch (kind) {
        // Case 0 is an 8x8 checkerboard of two colours.
        case 0: return (x / 8 + y / 8) % 2 ? rgb(250, 20, 20) : rgb(20, 20, 250);
        // Case 1 has five red levels, 0 to 160, in blocks 23 wide and 7 tall.
        case 1: return rgb(40 * ((x / 23 + y / 7) % 5), 90, 200);
        // Case 2 has fourteen green levels, 0 to 234, changing every few pixels.
        case 2: return rgb(10, 18 * ((x * 7 + y * 3) / 4 % 14), 60);
        // Case 3 is a gradient in red and green, with x^y in blue, so neighbouring pixels rarely
        // match.
        case 3: return rgb(x, y * 3, x ^ y);
        // Case 4 has sixty red levels, 0 to 236, in bands 8 wide and 3 tall.
        case 4: return rgb((x / 8 + y / 3) % 60 * 4, 200, 30);
        // The default has red rising with y and green in steps of 80 per 32 columns, which gives
        // four steps across a 100-wide window.
        default: return rgb(y * 2, x / 32 * 80, 7);
    }
}

// What the tests that draw on Xvnc and read its screen back need.
::testing::AssertionResult have_screen_tools() {
    // Stops at the first missing tool and returns its failure, so the message names that tool's
    // package.
    const std::pair<const char*, const char*> tools[] = {{"/usr/bin/Xvnc", "tigervnc-standalone-server"},
                                                         {"/usr/bin/xsetroot", "x11-xserver-utils"},
                                                         {"/usr/bin/xwud", "x11-apps"},
                                                         {"/usr/bin/xwd", "x11-apps"}};
    for (const auto& [path, package] : tools)
        if (auto found = have(path, package); !found) return found;
    return ::testing::AssertionSuccess();
}

// Opens six xwud windows one at a time, each with a different pattern, and after each one checks
// the newest frame against an xwd dump of the root.
TEST(VncPeers, XvncFramesMatchTheScreenPixelForPixel) {
    ASSERT_TRUE(have_screen_tools());
    std::uint16_t port = rfbtest::unused_port();
    auto server = start_xvnc(port, {"-SecurityTypes", "None"});
    ASSERT_FALSE(server->display().empty()) << "Xvnc did not start";
    ASSERT_EQ(run({"/usr/bin/xsetroot", "-display", server->display(), "-solid", "#3366cc"}), 0);
    const std::string dir = testsupport::make_temp_dir("xvnc-frames");

    auto session = start_vnc_session("127.0.0.1", port);
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(wait_settled(*session), SessionStatus::connected());
    ASSERT_EQ(wait_for_solid_frame(*session, kDrawn), 0u);

    // Each picture opens in its own window once the last one has arrived, so that each comes
    // as an update of its own; then the frames must agree with the screen in every pixel.
    struct Window {
        unsigned x, y, width, height;
    };
    // Six windows for the six pattern kinds, in two rows of three inside the 320x200 screen, with
    // no overlap.
    const Window windows[] = {{5, 5, 100, 60},   {110, 5, 100, 60},   {215, 5, 100, 60},
                              {5, 90, 100, 100}, {110, 90, 100, 100}, {215, 90, 100, 100}};
    std::vector<std::unique_ptr<Child>> viewers;
    // Kept across pictures because take_new_frame returns a frame only when a new one exists, so
    // the last frame taken stands for the screen until another arrives.
    std::optional<Framebuffer> frame;
    for (unsigned kind = 0; kind < std::size(windows); ++kind) {
        SCOPED_TRACE(testing::Message() << "picture " << kind);
        const Window& w = windows[kind];
        const std::string path = dir + "/picture" + std::to_string(kind) + ".xwd";
        {
            // The inner block closes the file before xwud is started to read it.
            std::ofstream image(path, std::ios::binary);
            const auto bytes = make_xwd(static_cast<std::uint16_t>(w.width), static_cast<std::uint16_t>(w.height),
                                        [kind](unsigned x, unsigned y) { return pattern(kind, x, y); });
            image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // Each viewer stays in `viewers` so that its window remains on screen for the later
        // comparisons; all viewers are ended when the vector goes at the end of the test.
        viewers.push_back(
            std::make_unique<Child>(std::vector<std::string>{"/usr/bin/xwud", "-in", path, "-geometry",
                                                             "+" + std::to_string(w.x) + "+" + std::to_string(w.y),
                                                             "-display", server->display()},
                                    false));

        std::vector<std::uint32_t> screen;
        std::size_t differing = SIZE_MAX;
        bool shown = false;
        const auto deadline = Clock::now() + 20s;
        // Loops until the picture is shown and the frame equals the whole dump, or until 20 s
        // pass; a dump that fails or has the wrong size skips the round.
        while (Clock::now() < deadline && !(shown && differing == 0)) {
            std::this_thread::sleep_for(50ms);
            if (auto f = session->take_new_frame()) frame = std::move(f->picture);
            screen = dump_root(server->display(), dir + "/root.xwd");
            if (screen.size() != 320u * 200u) continue;
            const unsigned cx = w.width - 1, cy = w.height - 1;
            // `shown` tests the window's bottom-right pixel against the pattern; for window 0 that
            // is screen index (5+59)*320 + 5+99 = 20584.
            shown = screen[(w.y + cy) * 320u + w.x + cx] == pattern(kind, cx, cy);
            // Until a full-size frame exists, differing keeps its last value, which is SIZE_MAX at
            // first.
            if (!frame || frame->width() != 320 || frame->height() != 200) continue;
            differing = 0;
            for (std::uint16_t y = 0; y < 200; ++y)
                for (std::uint16_t x = 0; x < 320; ++x) differing += frame->pixel_at(x, y) != screen[y * 320u + x];
        }
        ASSERT_TRUE(shown) << "xwud never showed the picture";
        ASSERT_EQ(differing, 0u);
    }
    // On loopback the measured rate keeps the lossless choice: ZRLE, and no JPEG (the server
    // may still send a flat area as a Tight fill).
    const VncDecodeStats stats = session->decode_stats();
    EXPECT_GT(stats.rectangles.zrle, 0u);
    EXPECT_EQ(stats.rectangles.tight_jpeg, 0u);
    EXPECT_EQ(stats.plan, EncodingPlan::Lossless);
}

// How far a frame is from the screen: pixels that differ, and over every channel of every
// pixel the mean and the largest absolute difference.
struct Distance {
    // The defaults are the worst values, so a Distance not yet computed from a frame never passes
    // a tolerance check.
    std::size_t differing = SIZE_MAX;
    double mean = 255;
    int worst = 255;
};

// Requires `screen` to hold at least width*height pixels in row-major order; callers check the
// 320x200 size first.
Distance distance(const Framebuffer& frame, const std::vector<std::uint32_t>& screen) {
    // The counters start at zero, unlike the defaults that mark no frame.
    Distance d{0, 0, 0};
    std::uint64_t sum = 0;
    for (std::uint16_t y = 0; y < frame.height(); ++y)
        for (std::uint16_t x = 0; x < frame.width(); ++x) {
            const std::uint32_t got = frame.pixel_at(x, y), want = screen[y * std::size_t{frame.width()} + x];
            d.differing += got != want;
            // Compares the lowest three bytes of each packed pixel; the top byte, 0xFF in
            // dump_root's output, is left out of both the mean and the worst value.
            for (unsigned c = 0; c < 3; ++c) {
                const int diff = std::abs(int((got >> (8 * c)) & 0xFF) - int((want >> (8 * c)) & 0xFF));
                sum += static_cast<std::uint64_t>(diff);
                d.worst = std::max(d.worst, diff);
            }
        }
    // The mean is taken over every channel sample; for 320x200 the sum is divided by 192000, so a
    // total of 1920000 gives a mean of 10.
    d.mean = double(sum) / (3.0 * frame.width() * frame.height());
    return d;
}

// Shows all six pictures at once and dumps the screen when every window is up. It then connects
// once per encoding request, requiring exact pixels without JPEG and bounded error with it.
TEST(VncPeers, XvncInTightGivesTheScreenExactlyWithoutJpegAndCloselyWithIt) {
    ASSERT_TRUE(have_screen_tools());
    std::uint16_t port = rfbtest::unused_port();
    auto server = start_xvnc(port, {"-SecurityTypes", "None"});
    ASSERT_FALSE(server->display().empty()) << "Xvnc did not start";
    ASSERT_EQ(run({"/usr/bin/xsetroot", "-display", server->display(), "-solid", "#3366cc"}), 0);
    const std::string dir = testsupport::make_temp_dir("xvnc-tight");

    // Every picture at once: a screen of flat areas, few colours and photographic ones.
    const unsigned places[][4] = {{5, 5, 100, 60},   {110, 5, 100, 60},   {215, 5, 100, 60},
                                  {5, 90, 100, 100}, {110, 90, 100, 100}, {215, 90, 100, 100}};
    std::vector<std::unique_ptr<Child>> viewers;
    for (unsigned kind = 0; kind < std::size(places); ++kind) {
        const std::string path = dir + "/picture" + std::to_string(kind) + ".xwd";
        // Each file is closed before its viewer starts.
        std::ofstream image(path, std::ios::binary);
        const auto bytes =
            make_xwd(static_cast<std::uint16_t>(places[kind][2]), static_cast<std::uint16_t>(places[kind][3]),
                     [kind](unsigned x, unsigned y) { return pattern(kind, x, y); });
        image.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        image.close();
        viewers.push_back(std::make_unique<Child>(
            std::vector<std::string>{"/usr/bin/xwud", "-in", path, "-geometry",
                                     "+" + std::to_string(places[kind][0]) + "+" + std::to_string(places[kind][1]),
                                     "-display", server->display()},
            false));
    }
    std::vector<std::uint32_t> screen;
    // True only for a full 320x200 dump in which every window's bottom-right pixel shows its
    // pattern.
    auto all_shown = [&] {
        if (screen.size() != 320u * 200u) return false;
        for (unsigned kind = 0; kind < std::size(places); ++kind) {
            const unsigned cx = places[kind][2] - 1, cy = places[kind][3] - 1;
            if (screen[(places[kind][1] + cy) * 320u + places[kind][0] + cx] != pattern(kind, cx, cy)) return false;
        }
        return true;
    };
    // Dumps every 100 ms. The last dump taken here is the reference for all cases, since nothing
    // draws on the screen afterwards.
    for (auto deadline = Clock::now() + 20s; Clock::now() < deadline && !all_shown();) {
        std::this_thread::sleep_for(100ms);
        screen = dump_root(server->display(), dir + "/root.xwd");
    }
    ASSERT_TRUE(all_shown()) << "xwud never showed the pictures";

    // The tolerance per JPEG quality level: the mean absolute difference over every channel of
    // the whole screen, and the largest difference of any channel. Without JPEG: none. Measured
    // against Xvnc 1.12 on these pictures: 10.9 and 166 at level 2, 6.9 and 135 at level 5, 4.0
    // and 74 at level 6, 0.4 and 4 at level 9; the bounds leave room above that, and each is
    // tighter than the level below it allows.
    struct Case {
        const char* name;
        EncodingRequest request;
        double mean;
        int worst;
    };
    // The third number of each request is the JPEG quality that the case's bounds refer to, and it
    // is 0 for the lossless case.
    const Case cases[] = {
        {"Tight without JPEG", {EncodingPlan::TightLossless, 1, 0}, 0, 0},
        {"Tight with JPEG quality 2", {EncodingPlan::TightJpeg, 6, 2}, 14, 200},
        {"Tight with JPEG quality 5", {EncodingPlan::TightJpeg, 6, 5}, 9, 170},
        {"Tight with JPEG quality 6", {EncodingPlan::TightJpeg, 6, 6}, 5, 100},
        {"Tight with JPEG quality 9", {EncodingPlan::TightJpeg, 6, 9}, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts a new session for each case, handing it the request through VncSessionOptions;
        // the previous session ends when `session` leaves scope at the end of the iteration.
        auto session = start_vnc_session("127.0.0.1", port, VncSessionOptions{c.request});
        ASSERT_TRUE(session.ok());
        ASSERT_EQ(wait_settled(*session), SessionStatus::connected());
        Distance d;
        const bool lossless = c.request.plan == EncodingPlan::TightLossless;
        auto close_enough = [&] {
            if (d.differing == SIZE_MAX) return false;  // no frame yet
            // Lossless requires identical pixels. With JPEG, both the mean and the worst channel
            // difference must be within the case's bounds; for example, at quality 9 a mean of 0.4
            // and a worst of 4 pass against bounds of 1 and 12.
            return lossless ? d.differing == 0 : d.mean <= c.mean && d.worst <= c.worst;
        };
        for (auto deadline = Clock::now() + 20s; Clock::now() < deadline && !close_enough();) {
            std::this_thread::sleep_for(50ms);
            // Only full-size frames with a generation above 0 are measured; each newer frame
            // replaces the distance, so the check follows the latest picture.
            if (auto f = session->take_new_frame();
                f && f->picture.generation() > 0 && f->picture.width() == 320 && f->picture.height() == 200)
                d = distance(f->picture, screen);
        }
        EXPECT_TRUE(close_enough()) << d.differing << " pixels differ, mean " << d.mean << ", worst " << d.worst;
        const VncDecodeStats stats = session->decode_stats();
        // Every case must have decoded Tight rectangles and no ZRLE, and JPEG rectangles exactly
        // when JPEG was asked for.
        EXPECT_GT(stats.rectangles.tight, 0u);
        EXPECT_EQ(stats.rectangles.zrle, 0u);
        if (lossless) {
            EXPECT_EQ(stats.rectangles.tight_jpeg, 0u);
        } else {
            EXPECT_GT(stats.rectangles.tight_jpeg, 0u);
        }
    }
}

TEST(VncPeers, XvncWithVncAuthAcceptsTheRightPasswordAndReportsTheWrongOne) {
    ASSERT_TRUE(have("/usr/bin/Xvnc", "tigervnc-standalone-server"));
    ASSERT_TRUE(have("/usr/bin/vncpasswd", "tigervnc-tools"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    std::string dir = testsupport::make_temp_dir("xvnc-auth");
    std::string password_file = dir + "/passwd";
    // vncpasswd -f reads the password from stdin and writes the password file to stdout, which the
    // shell redirects into the temporary directory.
    ASSERT_EQ(std::system(("echo 'secret' | /usr/bin/vncpasswd -f > '" + password_file + "'").c_str()), 0);

    std::uint16_t port = rfbtest::unused_port();
    // -UseBlacklist=0 turns off Xvnc's blocking of a host after failed authentications, so the
    // wrong attempts below cannot shut out the ones that follow.
    auto server = start_xvnc(port, {"-SecurityTypes", "VncAuth", "-PasswordFile", password_file, "-UseBlacklist=0"});
    ASSERT_FALSE(server->display().empty()) << "Xvnc did not start";
    ASSERT_EQ(run({"/usr/bin/xsetroot", "-display", server->display(), "-solid", "#3366cc"}), 0);

    {
        // The variable is set only for this block, and the session reads it when it starts.
        testsupport::ScopedEnv env("REMOTE_VNC_PASSWORD", "secret");
        auto session = start_vnc_session("127.0.0.1", port);
        ASSERT_TRUE(session.ok());
        ASSERT_EQ(wait_settled(*session), SessionStatus::connected());
        EXPECT_EQ(wait_for_solid_frame(*session, kDrawn), 0u);
    }
    // Both a wrong password and an empty one must end in Failed with the server's text.
    for (const char* wrong : {"wrong", ""}) {
        SCOPED_TRACE(wrong);
        testsupport::ScopedEnv env("REMOTE_VNC_PASSWORD", wrong);
        auto session = start_vnc_session("127.0.0.1", port);
        ASSERT_TRUE(session.ok());
        SessionStatus status = wait_settled(*session);
        EXPECT_EQ(status.kind, SessionStatus::Kind::Failed);
        // The server's own reason text, not the fallback for a server that gives none.
        EXPECT_NE(status.sentence.find("uthentication"), std::string::npos) << status.sentence;
        EXPECT_NE(status.sentence, "authentication failed");
    }
}

// x11vnc serves an Xvfb display rather than owning one, so Xvfb is constructed first and, by
// reverse destruction order, ended after x11vnc.
TEST(VncPeers, X11vncOnXvfbDeliversTheDrawnColour) {
    ASSERT_TRUE(have("/usr/bin/Xvfb", "xvfb"));
    ASSERT_TRUE(have("/usr/bin/x11vnc", "x11vnc"));
    ASSERT_TRUE(have("/usr/bin/xsetroot", "x11-xserver-utils"));
    Child xvfb({"/usr/bin/Xvfb", "-displayfd", "5", "-screen", "0", "320x200x24", "-nolisten", "tcp", "-noreset"},
               true);
    ASSERT_FALSE(xvfb.display().empty()) << "Xvfb did not start";
    ASSERT_EQ(run({"/usr/bin/xsetroot", "-display", xvfb.display(), "-solid", "#3366cc"}), 0);
    std::uint16_t port = rfbtest::unused_port();
    // -nopw serves without a password. -forever and -shared keep x11vnc serving after, and beside,
    // the connections that wait_listening opens and drops.
    Child x11vnc({"/usr/bin/x11vnc", "-display", xvfb.display(), "-rfbport", std::to_string(port), "-localhost",
                  "-nopw", "-forever", "-shared", "-nocursor", "-quiet"},
                 false);
    ASSERT_TRUE(wait_listening(port)) << "x11vnc did not listen on " << port;

    // Connects by the name "localhost" instead of a numeric address.
    auto session = start_vnc_session("localhost", port);
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(wait_settled(*session), SessionStatus::connected());
    EXPECT_EQ(session->framebuffer_size(), (FramebufferSize{320, 200}));
    EXPECT_EQ(wait_for_solid_frame(*session, kDrawn), 0u);
}

}  // namespace
}  // namespace remote
