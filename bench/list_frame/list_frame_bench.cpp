// One frame of the connection list with 100, 1,000 and 10,000 saved profiles at 1280x800:
// layout, drawing through the QPainter scene into an image, and the accessibility tree; and the
// frame against the floor of filling that image once, in interleaved rounds. Drawn rows,
// laid-out text and the tree's rows are kept between frames, so the frame is measured both
// unchanged and with the state changing at every frame (a wheel step, the selection moving, a
// favourite toggled), where those kept results are partly remade.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/remote_app.h"
#include "bench/common/interleaved.h"
#include "host/ui/input/events.h"
#include "host/ui/qt/frame_render.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

std::vector<remote::ConnectionProfile> profiles(std::int64_t count) {
    std::vector<remote::ConnectionProfile> out;
    for (int i = 0; i < count; ++i) {
        remote::ConnectionProfile p;
        p.id = remote::ConnectionId::generate();
        p.name = "Machine " + std::to_string(i);
        p.host = "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        p.port = i % 3 == 0 ? 5900 : 22;
        p.kind = i % 3 == 0 ? remote::ConnectionKind::Vnc : remote::ConnectionKind::Ssh;
        p.user = p.kind == remote::ConnectionKind::Ssh ? "admin" : "";
        p.group = i % 2 ? "lab" : "";
        p.last_used = "3d ago";
        p.favorite = i % 17 == 0;
        p.presence = i % 5 == 0 ? remote::Presence::Online : remote::Presence::Offline;
        out.push_back(std::move(p));
    }
    return out;
}

void sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("profiles")->Arg(100)->Arg(1000)->Arg(10000);
}

QGuiApplication& qt() {
    static int argc = 1;
    static char name[] = "list_frame_bench";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(argc, argv);
    return app;
}

// What a frame does: layout, drawing, and reading the accessibility tree.
void frame(remote::RemoteApp& app, QImage& image) {
    app.layout({0, 0, kWidth, kHeight}, 1.0);
    {
        QPainter painter(&image);
        host::render_frame(painter, app, kWidth, kHeight, 1.0);
    }
    host::AccessTree tree = app.accessibility_tree();
    benchmark::DoNotOptimize(tree);
    benchmark::DoNotOptimize(image.constBits());
}

void BM_ListFrame(benchmark::State& state) {
    qt();
    remote::RemoteApp app(profiles(state.range(0)));
    app.set_animations_suspended(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) frame(app, image);
}
BENCHMARK(BM_ListFrame)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// One wheel step (48 pixels) before every frame, down the whole list and back: rows enter the
// view, and the bounds of the rows in view move in the accessibility tree.
void BM_ListFrameScrolling(benchmark::State& state) {
    qt();
    remote::RemoteApp app(profiles(state.range(0)));
    app.set_animations_suspended(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    frame(app, image);
    double step = -1;
    for (auto _ : state) {
        host::WheelEvent wheel;
        wheel.position = {kWidth / 2.0, kHeight / 2.0};
        wheel.line_dy = step;
        const double before = app.list_scroll().offset;
        app.input(wheel, 1.0);
        if (app.list_scroll().offset == before) {
            step = -step;
            wheel.line_dy = step;
            app.input(wheel, 1.0);
        }
        frame(app, image);
    }
}
BENCHMARK(BM_ListFrameScrolling)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// The selection moves one row before every frame (Down, and Up back from the end): two rows
// change their look and their nodes in the tree are made again.
void BM_ListFrameSelectionMoving(benchmark::State& state) {
    qt();
    remote::RemoteApp app(profiles(state.range(0)));
    app.set_animations_suspended(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    frame(app, image);
    std::string key = "ArrowDown";
    for (auto _ : state) {
        const std::optional<remote::ConnectionId> before = app.selection();
        app.input(host::KeyEvent{host::KeyKind::Named, key, "", {}, true}, 1.0);
        if (app.selection() == before) {
            key = key == "ArrowDown" ? "ArrowUp" : "ArrowDown";
            app.input(host::KeyEvent{host::KeyKind::Named, key, "", {}, true}, 1.0);
        }
        frame(app, image);
    }
}
BENCHMARK(BM_ListFrameSelectionMoving)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// A favourite toggled before every frame: the profiles change, so every row is checked against
// its profile, and one row is made again.
void BM_ListFrameFavouriteToggling(benchmark::State& state) {
    qt();
    remote::RemoteApp app(profiles(state.range(0)));
    app.set_animations_suspended(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    frame(app, image);
    const remote::ConnectionId id = app.profiles()[app.profiles().size() / 2].id;
    for (auto _ : state) {
        app.apply(remote::message::ToggleFavorite{id});
        frame(app, image);
    }
}
BENCHMARK(BM_ListFrameFavouriteToggling)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// The frame's parts, to see where its time goes.

void BM_VisibleOrderCached(benchmark::State& state) {
    remote::RemoteApp app(profiles(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(app.visible_order());
}
BENCHMARK(BM_VisibleOrderCached)->Apply(sizes)->Unit(benchmark::kMicrosecond);
void BM_AccessibilityTreeOnly(benchmark::State& state) {
    remote::RemoteApp app(profiles(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(app.accessibility_tree());
}
BENCHMARK(BM_AccessibilityTreeOnly)->Apply(sizes)->Unit(benchmark::kMicrosecond);
// Every row's node made afresh, as when no rows are kept.
void BM_AccessibilityTreeBuilt(benchmark::State& state) {
    remote::RemoteApp app(profiles(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(app.build_accessibility_tree());
}
BENCHMARK(BM_AccessibilityTreeBuilt)->Apply(sizes)->Unit(benchmark::kMicrosecond);
void BM_LayoutAndDrawOnly(benchmark::State& state) {
    qt();
    remote::RemoteApp app(profiles(state.range(0)));
    app.set_animations_suspended(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        app.layout({0, 0, kWidth, kHeight}, 1.0);
        QPainter painter(&image);
        host::render_frame(painter, app, kWidth, kHeight, 1.0);
    }
}
BENCHMARK(BM_LayoutAndDrawOnly)->Apply(sizes)->Unit(benchmark::kMicrosecond);

void BM_FillImageFloor(benchmark::State& state) {
    qt();
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    unsigned colour = 0;
    for (auto _ : state) {
        image.fill(QColor::fromRgb(0x15171C + (++colour & 1)));
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FillImageFloor)->Unit(benchmark::kMicrosecond);

// The frame with the selection moving against the fill floor, round by round: `ratio` is
// frame / floor.
void BM_SelectionFrameOverFloor(benchmark::State& state) {
    qt();
    remote::RemoteApp app(profiles(state.range(0)));
    app.set_animations_suspended(true);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QImage floor(kWidth, kHeight, QImage::Format_RGB32);
    frame(app, image);
    std::string key = "ArrowDown";
    unsigned colour = 0;
    bench::compare(
        state, 15,
        [&] {
            const std::optional<remote::ConnectionId> before = app.selection();
            app.input(host::KeyEvent{host::KeyKind::Named, key, "", {}, true}, 1.0);
            if (app.selection() == before) {
                key = key == "ArrowDown" ? "ArrowUp" : "ArrowDown";
                app.input(host::KeyEvent{host::KeyKind::Named, key, "", {}, true}, 1.0);
            }
            frame(app, image);
        },
        [&] {
            floor.fill(QColor::fromRgb(0x15171C + (++colour & 1)));
            benchmark::DoNotOptimize(floor.constBits());
        });
}
BENCHMARK(BM_SelectionFrameOverFloor)->Apply(sizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
