#pragma once
// A VNC session as the application holds it: the newest framebuffer as the view's image, keys
// as keysyms, and the pointer mapped through where the image was drawn.
#include <map>
#include <string>
#include <utility>

#include "app/session/live_session.h"
#include "rfb/vnc_session.h"

namespace remote {

class DesktopSession final : public LiveSession {
public:
    explicit DesktopSession(VncSession vnc) : vnc_(std::move(vnc)) {}

    SessionStatus status() const override { return vnc_.status(); }
    bool poll(SessionViewState& view, std::uint64_t identity) override;
    ChangedArea take_image_changes() override { return std::exchange(image_changes_, {}); }
    int wake_fd() const override { return vnc_.wake_fd(); }
    void drain_wake() override { vnc_.drain_wake(); }
    void describe(SessionViewInput& input, const SessionViewState& view) const override {
        input.image = view.vnc_image;
        input.cursor = view.vnc_cursor;
        input.cursor_hotspot = view.vnc_cursor_hotspot;
    }
    bool key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
             std::vector<host::RouteRequest>& outgoing) override;
    bool pointer(const host::InputEvent& event, host::Point pointer, SessionViewState& view,
                 std::vector<host::RouteRequest>& outgoing) override;
    // Keys still down on the server go up, so none stays pressed there.
    void close(std::vector<host::RouteRequest>& outgoing) override;
    std::optional<std::string> take_remote_clipboard() override;
    // Text that came from the server is not sent back to it.
    void local_clipboard(std::string_view text) override;
    DesktopSession* desktop_session() override { return this; }
    std::shared_ptr<SecretPrompt> secret_prompt() const override { return vnc_.prompt(); }

    // In view-only mode the desktop is watched: keys, the pointer and the clipboard send
    // nothing (keys still down go up as it starts).
    bool view_only() const { return view_only_; }
    void set_view_only(bool on);
    // Presses the keys in order and lets them go in reverse.
    void send_chord(const std::vector<VncKeyInput>& keys);
    bool can_resize() const { return vnc_.can_resize(); }
    // Asks the server for this desktop size unless it has it or was just asked for it.
    void ask_for_size(std::uint16_t width, std::uint16_t height);

private:
    // Positive positions of the wheel scroll up and left.
    static constexpr std::uint8_t kWheelUp = 8, kWheelDown = 16, kWheelLeft = 32, kWheelRight = 64;
    // A touchpad's pixels make a step per this many; one event never sends more than the cap.
    static constexpr double kWheelStepPixels = 40;
    static constexpr long kMaxWheelSteps = 20;

    void release_keys();
    void wheel(const host::WheelEvent& wheel, FramebufferPoint at, std::uint8_t buttons);

    VncSession vnc_;
    // The keysym each held key went down as, by physical key.
    std::map<std::string, std::uint32_t> held_;
    double wheel_rest_x_ = 0;
    double wheel_rest_y_ = 0;
    std::uint64_t clipboard_seen_ = 0;
    std::uint64_t cursor_seen_ = 0;
    ChangedArea image_changes_;
    std::string remote_text_;
    std::optional<std::string> unsent_clipboard_;
    bool view_only_ = false;
    std::optional<VncDesktopSize> asked_size_;
    std::optional<FramebufferSize> size_when_asked_;
};

}  // namespace remote
