// Headless frames of the list through the QPainter scene, the way --screenshot renders them:
// the right size and real content, not a blank or uniform image.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "app/remote_app.h"
#include "doc/sample_data.h"
#include "host/tests/ui/qt_app.h"
#include "host/ui/qt/frame_render.h"

namespace remote {
namespace {

struct Shot {
    const char* name;
    bool samples;
    bool open_panel;
    int width;
    int height;
};

TEST(ScreenshotTest, ListEmptyListAndNarrowPanelRenderWithContent) {
    // Qt runs with the offscreen platform, so no display is needed.
    host::testing::qt_app("offscreen");
    const Shot shots[] = {
        {"list", true, false, 1280, 800},
        {"empty", false, false, 1280, 800},
        {"list-narrow", true, false, 700, 800},
        {"narrow-open", true, true, 700, 800},
    };
    const host::Color bg = host::window_background();
    for (const Shot& shot : shots) {
        // Each shot renders a fresh app, with the samples or an empty list.
        RemoteApp app(shot.samples ? sample_profiles() : std::vector<ConnectionProfile>{});
        app.set_animations_suspended(true);
        // Opening the navigation panel is requested before rendering.
        if (shot.open_panel) app.request_navigation(NavRequest::Open);
        const QImage image = host::render_to_image(app, shot.width, shot.height);
        EXPECT_EQ(image.size(), QSize(shot.width, shot.height)) << shot.name;

        std::set<QRgb> colours;
        std::size_t drawn = 0;
        // Counts the distinct colours, and the pixels that differ from the window background.
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                colours.insert(line[x]);
                if (line[x] != qRgb(bg.r, bg.g, bg.b)) ++drawn;
            }
        }
        // For example, a 1280 by 800 shot has 1,024,000 pixels, so 0.3 means more than 307,200
        // drawn pixels.
        const double share = static_cast<double>(drawn) / (image.width() * image.height());
        EXPECT_GT(colours.size(), 40u) << shot.name << ": text and controls bring many colours";
        // Sample shots must cover more than 30 %; the empty list only needs more than 2 %.
        EXPECT_GT(share, shot.samples ? 0.3 : 0.02) << shot.name;
        if (shot.open_panel) {
            // The dimmed content is darker than the undimmed list at the same place.
            RemoteApp closed(sample_profiles());
            closed.set_animations_suspended(true);
            closed.request_navigation(NavRequest::Closed);
            const QImage undimmed = host::render_to_image(closed, shot.width, shot.height);
            // At two points outside the panel, the open shot must be darker than the reference.
            for (const QPoint at : {QPoint(400, 10), QPoint(600, 780)})
                EXPECT_LT(qGray(image.pixel(at)), qGray(undimmed.pixel(at))) << "dimmed at " << at.x() << "," << at.y();
        }
    }
}

}  // namespace
}  // namespace remote
