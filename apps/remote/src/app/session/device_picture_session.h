#pragma once
// A device session as the application holds it: its route's events in, decoded frames into
// the view, keys and pointer out as route requests.
#include "app/session/device_session.h"
#include "app/session/live_session.h"

namespace remote {

class DevicePictureSession final : public LiveSession {
public:
    explicit DevicePictureSession(DeviceSession device) : device_(std::move(device)) {}

    SessionStatus status() const override { return device_.status(); }
    bool poll(SessionViewState& view, std::uint64_t identity) override;
    int wake_fd() const override { return device_.wake_fd(); }
    void drain_wake() override { device_.drain_wake(); }
    void describe(SessionViewInput& input, const SessionViewState& view) const override;
    bool key(const host::KeyEvent& key, KeyStage stage, const SessionKeyContext& context,
             std::vector<host::RouteRequest>& outgoing) override;
    bool pointer(const host::InputEvent& event, host::Point pointer, SessionViewState& view,
                 std::vector<host::RouteRequest>& outgoing) override;
    bool route_event(host::RouteEvent& event) override { return device_.handle_route_event(std::move(event)); }
    void take_requests(std::vector<host::RouteRequest>& outgoing) override { device_.take_requests(outgoing); }
    void close(std::vector<host::RouteRequest>& outgoing) override { device_.close(outgoing); }

private:
    DeviceSession device_;
};

}  // namespace remote
