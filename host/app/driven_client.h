#pragma once
// The application as the window (or the headless frame loop) sees it: forwards everything,
// counts frames for the control socket's "frame" command, and tells the driver after every
// input so that edits the application dispatched reach it as document changes.
#include <cstdint>
#include <functional>

#include "host/app/application.h"

namespace host {

class DrivenClient final : public WindowClient {
public:
    DrivenClient(Application& app, std::function<void()> after_input, std::function<void()> after_frame)
        : app_(app), after_input_(std::move(after_input)), after_frame_(std::move(after_frame)) {}

    void layout(const Rect& bounds, double scale) override { app_.layout(bounds, scale); }
    void draw(Scene& scene, TextRenderer& text) override;
    bool input(const InputEvent& event, double scale) override;
    AccessTree accessibility_tree() override { return app_.accessibility_tree(); }
    bool invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) override;
    bool wants_frames() override { return frames_wanted_ > frames_ || app_.wants_frames(); }
    bool needs_redraw() override { return app_.needs_redraw(); }
    DamagedArea redraw_area() override { return app_.redraw_area(); }
    std::optional<double> next_frame_in() override { return app_.next_frame_in(); }
    bool wants_fullscreen() override { return app_.wants_fullscreen(); }
    bool hides_pointer() override { return app_.hides_pointer(); }

    std::uint64_t frames() const { return frames_; }
    // Keeps frames coming until `count` frames have been drawn in all.
    void want_frames_until(std::uint64_t count);

private:
    Application& app_;
    std::function<void()> after_input_;
    std::function<void()> after_frame_;
    std::uint64_t frames_ = 0;
    std::uint64_t frames_wanted_ = 0;
};

}  // namespace host
