/*
 * Forwards layout, drawing and input to the application and runs the driver's callbacks after each
 * draw or input; frames_ counts draws so that wants_frames keeps asking until frames_wanted_ is
 * reached.
 */
#include "host/app/driven_client.h"

#include <algorithm>

namespace host {

void DrivenClient::draw(Scene& scene, TextRenderer& text) {
    app_.draw(scene, text);
    ++frames_;
    if (after_frame_) after_frame_();
}

bool DrivenClient::input(const InputEvent& event, double scale) {
    bool handled = app_.input(event, scale);
    if (after_input_) after_input_();
    return handled;
}

bool DrivenClient::invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) {
    bool handled = app_.invoke_control(id, action, text);
    if (after_input_) after_input_();
    return handled;
}

void DrivenClient::want_frames_until(std::uint64_t count) {
    // max keeps the furthest target: asking for 5 while 8 is wanted still waits for 8.
    frames_wanted_ = std::max(frames_wanted_, count);
}

}  // namespace host
