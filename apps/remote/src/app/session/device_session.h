#pragma once
// A device session: the route the host carries to an Orvi device, and a "remote-orvi-decode"
// thread that turns its H.264 packets into frames. The session object lives on the UI thread,
// which hands packets over through a short queue and a one-place wake queue and takes frames
// from a one-frame slot, so it never waits for the decoder. Dropping the session ends
// the thread without waiting for it.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/session/device_input_mapping.h"
#include "app/session/device_packet_queue.h"
#include "core/result.h"
#include "core/session_status.h"
#include "host/h264/h264_decoder.h"
#include "host/routes/route_messages.h"
#include "host/ui/input/events.h"
#include "host/ui/pixel_buffer.h"
#include "platform/channels/channel.h"

namespace remote {

// Longer packets are dropped before they are copied; the decoder refuses them anyway.
inline constexpr std::size_t kMaxDevicePacketBytes = host::H264Limits{}.max_packet_bytes;
// 16 megapixels, as for a VNC framebuffer and the largest surface a route may announce.
inline constexpr std::uint64_t kMaxDeviceFramePixels = host::kMaxSurfacePixels;

inline constexpr const char* kDecodeThreadName = "remote-orvi-decode";

// Route ids for device sessions: held by the application, starts at 1, saturates.
struct RouteIdCounter {
    std::uint64_t next = 1;

    std::uint64_t take() {
        const std::uint64_t id = next;
        if (next != std::numeric_limits<std::uint64_t>::max()) ++next;
        return id;
    }
};

// One decoded picture. The pixels are published once and never written again, so the view
// draws them by reference. Each frame has its own image identity: id is the route, generation
// counts the session's decoded frames from 1.
struct DeviceFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    host::SharedPixels image;  // Rgba8888, stride 4 * width
    // The same picture: the image is compared by identity, never by its pixels.
    bool operator==(const DeviceFrame&) const = default;
};

// Where a key event over a connected device session goes.
enum class DeviceKeyRoute {
    Device,       // sent, or a key the device is not sent; either way the application ignores it
    Application,  // the session is not connected, or Escape while fullscreen
};

using DecoderFactory = std::function<Result<host::H264Decoder>()>;
// Decoders with the session's packet and frame limits.
DecoderFactory default_decoder_factory();

struct DeviceDecodeShared;

class DeviceSession {
public:
    DeviceSession(DeviceSession&&) noexcept = default;
    DeviceSession& operator=(DeviceSession&&) noexcept = default;
    ~DeviceSession() = default;

    std::uint64_t route_id() const { return route_id_; }
    const SessionStatus& status() const { return status_; }
    std::optional<SurfaceSize> surface_size() const { return surface_; }

    // Applies one event of the route this session listens to; true when it did (the caller
    // then redraws). Events of other routes change nothing and give false.
    bool handle_route_event(host::RouteEvent event);

    // Queues a RefreshDevicePicture when pictures were lost since the last call (dropped
    // because the decoder fell behind, or refused by it).
    void take_requests(std::vector<host::RouteRequest>& outgoing);

    // The newest decoded frame not taken yet; the slot is empty afterwards.
    std::optional<DeviceFrame> take_frame();
    // Readable once the decode thread put a frame since the last drain_wake(); -1 once closed.
    int wake_fd() const;
    void drain_wake();

    // Session end: queues the route's close and lets the decode thread go. Afterwards the
    // session takes no events and sends no input.
    void close(std::vector<host::RouteRequest>& outgoing);

    // Input, queued as SendDeviceInput. Pointer input needs a connected session, a known
    // surface and the rectangle the image was last drawn in; `pointer` is in logical units.
    // Both give true when the event went to the device.
    bool pointer_moved(host::Point pointer, const std::optional<host::Rect>& drawn,
                       std::vector<host::RouteRequest>& outgoing);
    // At the last pointer position. A release of a button pressed on the device is sent
    // wherever the pointer is, so the device never keeps a button down.
    bool pointer_button(host::MouseButton button, bool pressed, host::Point pointer,
                        const std::optional<host::Rect>& drawn, std::vector<host::RouteRequest>& outgoing);
    DeviceKeyRoute key(const host::KeyEvent& event, bool fullscreen, std::vector<host::RouteRequest>& outgoing);

private:
    friend Result<DeviceSession> start_device_session(const std::string&, RouteIdCounter&,
                                                      std::vector<host::RouteRequest>&, DecoderFactory);
    DeviceSession() = default;

    void send(host::DeviceInput input, std::vector<host::RouteRequest>& outgoing) const;
    void on_packet(std::vector<std::uint8_t> bytes, bool intra);
    bool connected() const { return shared_ && status_.kind == SessionStatus::Kind::Connected; }

    std::uint64_t route_id_ = 0;
    SessionStatus status_ = SessionStatus::connecting();
    std::optional<SurfaceSize> surface_;
    channels::Sender<std::monostate> wake_;
    std::shared_ptr<DeviceDecodeShared> shared_;
    std::uint8_t buttons_down_ = 0;  // bit per button the device saw pressed
};

// Starts a session for a profile's host text, parsed exactly as stored. Queues OpenDeviceRoute
// and starts the decode thread; the session starts Connecting. Fails with "Orvi host must be
// an exact certified device endpoint id" (nothing queued, no route id taken) or "could not
// start Orvi frame decoder: " and the system's text (the open request stays queued).
Result<DeviceSession> start_device_session(const std::string& host_text, RouteIdCounter& route_ids,
                                           std::vector<host::RouteRequest>& outgoing,
                                           DecoderFactory make_decoder = default_decoder_factory());

// The sentence a route's end leaves as the session's failure.
std::string route_end_sentence(const host::EndReason& reason);

}  // namespace remote
