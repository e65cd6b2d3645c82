#pragma once
// A VNC session as the application holds it: the newest framebuffer as the view's image, keys
// as keysyms, and the pointer mapped through where the image was drawn.
#include "app/session/live_session.h"
#include "rfb/vnc_session.h"

namespace remote {

class DesktopSession final : public LiveSession {
public:
    explicit DesktopSession(VncSession vnc) : vnc_(std::move(vnc)) {}

    SessionStatus status() const override { return vnc_.status(); }
    bool poll(SessionViewState& view, std::uint64_t identity) override;
    void describe(SessionViewInput& input, const SessionViewState& view) const override {
        input.image = view.vnc_image;
    }
    bool key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
             std::vector<host::RouteRequest>& outgoing) override;
    bool pointer(const host::InputEvent& event, host::Point pointer, SessionViewState& view,
                 std::vector<host::RouteRequest>& outgoing) override;

private:
    VncSession vnc_;
};

}  // namespace remote
