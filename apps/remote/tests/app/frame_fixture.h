#pragma once
// A RemoteApp laid out and drawn through the recording scene with fixed text metrics, a clock
// the test steps, and input the way the host delivers it.
#include <string>
#include <vector>

#include "app_fixture.h"
#include "host/ui/recording_scene.h"
#include "host/ui/text_renderer.h"

namespace remote::testing {

class FrameFixture {
public:
    explicit FrameFixture(std::vector<ConnectionProfile> profiles = {}, double width = 1280, double height = 800);

    RemoteApp& app() { return *fixture.app; }
    void layout(double width, double height);
    // Clears the scene and draws one frame at the current time.
    void draw();
    void advance(double seconds) { now += seconds; }

    bool named_key(const std::string& name, host::Modifiers modifiers = {}, bool pressed = true);
    bool char_key(const std::string& character, host::Modifiers modifiers = {});
    // A primary press and release at the point, then a redraw.
    void click(host::Point point);
    void move(host::Point point);
    bool wheel_lines(double lines);
    bool wheel_pixels(double pixels);

    // The rectangle of the last recorded hit region holding exactly `message`.
    host::Rect region_of(const UiMessage& message) const;
    bool has_region(const UiMessage& message) const;
    // Names of the visible profiles, in order.
    std::vector<std::string> visible_names() const;

    AppFixture fixture;
    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    double now = 1000.0;
    double width;
    double height;
};

inline constexpr host::Modifiers kCtrl{.ctrl = true};
inline constexpr host::Modifiers kCtrlShift{.ctrl = true, .shift = true};
inline constexpr host::Modifiers kShift{.shift = true};

}  // namespace remote::testing
