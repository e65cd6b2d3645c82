#pragma once
// Carries device routes: the demo device, the default provider, later a networked one.
//
// The hub calls a provider on the UI thread, so no call may block or do heavy work. Events go
// back through the sender the provider was made with, from the provider's own threads:
// Connecting, SurfaceReady and Ended with a waiting send() (they must not be lost; the hub
// closes the channel before it destroys the provider, so such a send cannot hang), packets
// with try_send(), dropped while the UI thread is behind.
#include <functional>
#include <memory>

#include "host/routes/route_messages.h"
#include "platform/channels/channel.h"

namespace host {

class RouteProvider {
public:
    virtual ~RouteProvider() = default;

    virtual void open(const OpenDeviceRoute& request) = 0;
    virtual void send_input(const SendDeviceInput& request) = 0;
    // The provider answers with Ended once the route is down.
    virtual void close(const CloseDeviceRoute& request) = 0;
    // A provider whose every packet is intra has nothing to do.
    virtual void refresh_picture(const RefreshDevicePicture&) {}
};

using RouteEventSender = channels::Sender<RouteEvent>;
using RouteProviderFactory = std::function<std::unique_ptr<RouteProvider>(RouteEventSender)>;

}  // namespace host
