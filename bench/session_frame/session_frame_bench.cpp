// One frame of the session view at 1280x800 drawn through the QPainter scene into an image: a
// 1920x1080 remote image fitted and at 1:1, and a full 80x24 terminal; and the image frame
// against the floor of drawing the bare image once at the same place, in interleaved rounds.
// CPU time is the whole process's, as the painter scales large images on worker threads.
#include <benchmark/benchmark.h>
#include <algorithm>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <string>

#include "app/session_view/displayed_image.h"
#include "app/session_view/session_geometry.h"
#include "app/session_view/session_view.h"
#include "bench/common/interleaved.h"
#include "host/ui/qt/qt_scene.h"
#include "host/ui/qt/qt_text_renderer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr host::Rect kContent{0, 0, kWidth, kHeight};

QGuiApplication& qt() {
    static int argc = 1;
    static char name[] = "session_frame_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(argc, argv);
    return app;
}

remote::ConnectionProfile profile(remote::ConnectionKind kind) {
    remote::ConnectionProfile p;
    p.id = remote::ConnectionId::generate();
    p.name = "Bench machine";
    p.kind = kind;
    p.host = "10.0.0.5";
    p.port = kind == remote::ConnectionKind::Ssh ? 22 : 5900;
    p.user = kind == remote::ConnectionKind::Ssh ? "ada" : "";
    return p;
}

// A remote desktop with some structure, so the scaler does real work.
host::SharedPixels remote_image() {
    remote::Framebuffer framebuffer(1920, 1080);
    for (std::uint16_t y = 0; y < 1080; ++y) {
        for (std::uint16_t x = 0; x < 1920; ++x) {
            framebuffer.set_pixel(x, y,
                                  0xFF000000u | (x * 7u & 0xFFu) << 16 | (y * 3u & 0xFFu) << 8 | ((x ^ y) & 0xFFu));
        }
    }
    framebuffer.set_generation(1);
    return remote::framebuffer_image(framebuffer, 1);
}

const host::SharedPixels& shared_image() {
    static const host::SharedPixels image = remote_image();
    return image;
}

// `content` is the window; the default is 1280x800.
void draw_frame(QImage& target, const host::QtTextRenderer& text, const remote::SessionViewInput& input,
                host::Rect content = kContent) {
    QPainter painter(&target);
    host::QtScene scene(painter);
    remote::SessionViewFrame frame = remote::draw_session_view(scene, text, content, input, host::ColorTokens::dark());
    benchmark::DoNotOptimize(frame);
    benchmark::DoNotOptimize(target.constBits());
}

void session_frame(benchmark::State& state, remote::SessionViewInput input, host::Rect content = kContent) {
    qt();
    const host::QtTextRenderer text;
    QImage target(static_cast<int>(content.width()), static_cast<int>(content.height()), QImage::Format_RGB32);
    for (auto _ : state) draw_frame(target, text, input, content);
}

remote::SessionViewInput vnc_input(const remote::ConnectionProfile& vnc, bool fit) {
    remote::SessionViewInput input;
    input.profile = &vnc;
    input.status = remote::SessionStatus::connected();
    input.image = shared_image();
    input.fit = fit;
    return input;
}

void BM_VncFrame(benchmark::State& state) {
    const remote::ConnectionProfile vnc = profile(remote::ConnectionKind::Vnc);
    session_frame(state, vnc_input(vnc, state.range(0) != 0));
}
BENCHMARK(BM_VncFrame)->ArgName("fit")->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The floor: the bare image drawn once through the scene where the view puts it (below the
// header), nothing else.
void draw_bare_image(QImage& target, bool fit) {
    const host::SharedPixels& image = shared_image();
    const host::Rect surface{0, 48, kWidth, kHeight};
    QPainter painter(&target);
    host::QtScene scene(painter);
    scene.draw_image(image, remote::image_rect(surface, image->width, image->height, fit));
    benchmark::DoNotOptimize(target.constBits());
}

void BM_BareImageFloor(benchmark::State& state) {
    qt();
    QImage target(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) draw_bare_image(target, state.range(0) != 0);
}
BENCHMARK(BM_BareImageFloor)->ArgName("fit")->Arg(1)->Arg(0)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The image frame against the floor round by round; `ratio` is frame / floor.
void BM_VncFrameOverFloor(benchmark::State& state) {
    qt();
    const host::QtTextRenderer text;
    const remote::ConnectionProfile vnc = profile(remote::ConnectionKind::Vnc);
    const bool fit = state.range(0) != 0;
    const remote::SessionViewInput input = vnc_input(vnc, fit);
    QImage frame_target(kWidth, kHeight, QImage::Format_RGB32);
    QImage floor_target(kWidth, kHeight, QImage::Format_RGB32);
    bench::compare(
        state, 15, [&] { draw_frame(frame_target, text, input); }, [&] { draw_bare_image(floor_target, fit); },
        bench::Cpu::Process);
}
BENCHMARK(BM_VncFrameOverFloor)->ArgName("fit")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// A full terminal of columns x rows (the arguments): every cell printed, colour changes on
// every row, a background and bold on the right half, the cursor shown.
void BM_TerminalFrame(benchmark::State& state) {
    const auto columns = static_cast<int>(state.range(0));
    const auto rows = static_cast<int>(state.range(1));
    remote::TerminalScreen screen(static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows));
    std::string bytes;
    for (int row = 0; row < rows; ++row) {
        bytes += "\x1b[3" + std::to_string(row % 8) + "m";
        for (int col = 0; col < columns; ++col) {
            if (col == columns / 2) bytes += "\x1b[1;44m";
            bytes += static_cast<char>('!' + (row * columns + col) % 90);
        }
        bytes += "\x1b[0m";
        if (row < rows - 1) bytes += "\r\n";
    }
    screen.feed(bytes);
    const remote::ConnectionProfile ssh = profile(remote::ConnectionKind::Ssh);
    remote::SessionViewInput input;
    input.profile = &ssh;
    input.status = remote::SessionStatus::connected();
    input.terminal = &screen;
    // A window that shows the whole grid: its cells, the insets and the header.
    const double width = std::max<double>(kWidth, 8.4 * columns + 32);
    const double height = std::max<double>(kHeight, 21.0 * rows + 32 + 48);
    session_frame(state, input, host::Rect{0, 0, width, height});
}
BENCHMARK(BM_TerminalFrame)
    ->ArgNames({"columns", "rows"})
    ->Args({80, 24})
    ->Args({200, 60})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
