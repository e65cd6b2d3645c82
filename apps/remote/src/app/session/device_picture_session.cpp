/*
 * Adapts a DeviceSession to the LiveSession calls. Frames move from the session into the view
 * state, and keys and pointer events are forwarded with the view's drawn rectangle.
 */
#include "app/session/device_picture_session.h"

namespace remote {

bool DevicePictureSession::poll(SessionViewState& view, std::uint64_t) {
    std::optional<DeviceFrame> frame = device_.take_frame();
    if (!frame) return false;
    // Replaces any earlier frame in the view; the counter rises once per frame taken.
    view.device_frame = std::move(*frame);
    ++view.device_frames_taken;
    return true;
}

void DevicePictureSession::describe(SessionViewInput& input, const SessionViewState& view) const {
    if (view.device_frame) input.image = view.device_frame->image;
}

// Keys the device has no code for still count as taken, since DeviceSession::key returns Device
// for them.
bool DevicePictureSession::key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
                               std::vector<host::RouteRequest>& outgoing) {
    // A connected device takes every key, pressed or released, before the shortcuts.
    return stage == KeyStage::BeforeShortcuts &&
           device_.key(key, context.fullscreen, outgoing) == DeviceKeyRoute::Device;
}

bool DevicePictureSession::pointer(const host::InputEvent& event, host::Point, SessionViewState& view,
                                   std::vector<host::RouteRequest>& outgoing) {
    if (const auto* move = std::get_if<host::PointerMoveEvent>(&event))
        return device_.pointer_moved(move->position, view.drawn_image, outgoing);
    // Buttons use their event's own position, not the `pointer` argument.
    if (const auto* button = std::get_if<host::PointerButtonEvent>(&event))
        return device_.pointer_button(button->button, button->pressed, button->position, view.drawn_image, outgoing);
    return false;
}

}  // namespace remote
