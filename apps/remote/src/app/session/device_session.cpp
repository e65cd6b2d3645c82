#include "app/session/device_session.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace remote {

namespace {

constexpr std::string_view kEndpointSentence = "Orvi host must be an exact certified device endpoint id";
constexpr std::string_view kDecoderStopped = "Orvi frame decoder stopped";
constexpr std::string_view kDecoderUnavailable = "Orvi frame decoder is unavailable";
constexpr std::string_view kSurfaceSentence = "Orvi device shared a surface of unusable size";

// A frame handed from the decode thread to the UI thread; a newer one replaces one not yet taken.
template <class T>
class Mailbox {
public:
    void put(T value) {
        std::optional<T> replaced;
        {
            std::lock_guard lock(mutex_);
            replaced = std::exchange(value_, std::move(value));
        }
        // A replaced frame is freed here, not while the other thread may wait.
    }
    std::optional<T> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(value_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<T> value_;
};

using Wake = std::monostate;

}  // namespace

struct DeviceDecodeShared {
    DevicePacketQueue packets;
    Mailbox<DeviceFrame> frame;
    channels::WakeFd frame_put;
    // Cleared by the decode thread when it leaves its loop, or by the UI thread when it
    // finds the wake queue closed.
    std::atomic<bool> decoder_alive{true};
};

namespace {

DeviceFrame publish(host::RgbaFrame decoded, std::uint64_t route_id, std::uint64_t generation) {
    auto image = std::make_shared<host::PixelBuffer>();
    image->width = static_cast<int>(decoded.width);
    image->height = static_cast<int>(decoded.height);
    image->stride = std::size_t{decoded.width} * 4;
    image->format = host::PixelFormat::Rgba8888;
    image->id = route_id;
    image->generation = generation;
    // The decoded picture becomes the image's bytes as it is; the painter reads it in place, and
    // the last holder's release gives it back to the decoder's pool for a later picture.
    image->byte_count = decoded.size_bytes();
    image->bytes = std::shared_ptr<const std::uint8_t[]>(std::move(decoded.pixels));
    return DeviceFrame{decoded.width, decoded.height, std::move(image)};
}

void set_thread_name() {
    // The kernel keeps 15 bytes of a thread's name.
    char name[16] = {};
    std::string_view(kDecodeThreadName).copy(name, sizeof name - 1);
    pthread_setname_np(pthread_self(), name);
}

void decode_loop(std::shared_ptr<DeviceDecodeShared> shared, channels::Receiver<Wake> wake, DecoderFactory make_decoder,
                 std::uint64_t route_id) {
    set_thread_name();
    // A decoder that cannot be made, or a frame that cannot be held, ends the thread with the
    // alive flag still set: the next packet finds the wake queue closed and reports the stop.
    try {
        auto decoder = make_decoder();
        if (!decoder) return;
        std::uint64_t generation = 0;
        while (wake.recv()) {
            while (auto packet = shared->packets.take()) {
                // A refused packet leaves the pictures after it broken; the UI thread is woken to
                // ask for an intra picture.
                auto decoded = decoder->decode(*packet);
                if (!decoded.ok()) {
                    shared->packets.lost();
                    shared->frame_put.notify();
                    continue;
                }
                if (!decoded.value()) continue;
                shared->frame.put(publish(std::move(*decoded.value()), route_id, ++generation));
                shared->frame_put.notify();
            }
        }
        shared->decoder_alive.store(false);
    } catch (...) {}
}

}  // namespace

DecoderFactory default_decoder_factory() {
    return [] {
        return host::H264Decoder::create(
            host::H264Limits{.max_packet_bytes = kMaxDevicePacketBytes, .max_frame_pixels = kMaxDeviceFramePixels});
    };
}

std::string route_end_sentence(const host::EndReason& reason) {
    if (const auto* own = std::get_if<host::HostReason>(&reason)) return own->text;
    switch (std::get<host::RouteLoss>(reason)) {
        case host::RouteLoss::TargetRevokedControl: return "Target revoked workspace control";
        case host::RouteLoss::TargetDisconnected: return "Target disconnected";
        case host::RouteLoss::RelayDisconnected: return "Encrypted relay disconnected";
        case host::RouteLoss::ControlChannelClosed: return "Workspace control closed";
    }
    return "Workspace control closed";
}

Result<DeviceSession> start_device_session(const std::string& host_text, RouteIdCounter& route_ids,
                                           std::vector<host::RouteRequest>& outgoing, DecoderFactory make_decoder) {
    const auto key = host::parse_endpoint_id(host_text);
    if (!key) return fail(std::string(kEndpointSentence));

    DeviceSession session;
    session.route_id_ = route_ids.take();
    outgoing.emplace_back(host::OpenDeviceRoute{session.route_id_, *key});

    auto [sender, receiver] = channels::make_channel<Wake>(1);
    session.wake_ = std::move(sender);
    session.shared_ = std::make_shared<DeviceDecodeShared>();
    try {
        std::thread(decode_loop, session.shared_, std::move(receiver), std::move(make_decoder), session.route_id_)
            .detach();
    } catch (const std::system_error& e) {
        return fail("could not start Orvi frame decoder: " + e.code().message());
    }
    return session;
}

bool DeviceSession::handle_route_event(host::RouteEvent event) {
    if (event.route_id != route_id_ || !shared_) return false;
    const bool failed = status_.kind == SessionStatus::Kind::Failed;
    std::visit(
        [&](auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, host::RouteEvent::Connecting>) {
                if (!failed) status_ = SessionStatus::connecting();
            } else if constexpr (std::is_same_v<Body, host::RouteEvent::SurfaceReady>) {
                if (!host::surface_size_allowed(body.width, body.height)) {
                    status_ = SessionStatus::failed(std::string(kSurfaceSentence));
                    return;
                }
                surface_ = SurfaceSize{body.width, body.height};
                if (!failed) status_ = SessionStatus::connected();
            } else if constexpr (std::is_same_v<Body, host::RouteEvent::Packet>) {
                on_packet(std::move(body.bytes), body.intra);
            } else {
                status_ = SessionStatus::failed(route_end_sentence(body.reason));
            }
        },
        event.body);
    return true;
}

void DeviceSession::on_packet(std::vector<std::uint8_t> bytes, bool intra) {
    if (!shared_->decoder_alive.load()) {
        status_ = SessionStatus::failed(std::string(kDecoderUnavailable));
        return;
    }
    // Too long to copy; the decoder would refuse it anyway.
    if (bytes.size() > kMaxDevicePacketBytes) return shared_->packets.lost();
    shared_->packets.put(std::move(bytes), intra);
    // Full: the decode thread is already due to wake and will find this packet.
    if (wake_.try_send(Wake{}) == channels::SendResult::Closed) {
        shared_->decoder_alive.store(false);
        status_ = SessionStatus::failed(std::string(kDecoderStopped));
    }
}

std::optional<DeviceFrame> DeviceSession::take_frame() {
    if (!shared_) return std::nullopt;
    return shared_->frame.take();
}

void DeviceSession::take_requests(std::vector<host::RouteRequest>& outgoing) {
    if (shared_ && shared_->packets.take_intra_wanted() && status_.kind == SessionStatus::Kind::Connected) {
        outgoing.emplace_back(host::RefreshDevicePicture{route_id_});
    }
}

int DeviceSession::wake_fd() const {
    return shared_ ? shared_->frame_put.fd() : -1;
}

void DeviceSession::drain_wake() {
    if (shared_) shared_->frame_put.drain();
}

void DeviceSession::close(std::vector<host::RouteRequest>& outgoing) {
    if (!shared_) return;
    outgoing.emplace_back(host::CloseDeviceRoute{route_id_});
    wake_.close();
    // The thread keeps what it still needs; this session hears nothing more of its route.
    shared_.reset();
}

void DeviceSession::send(host::DeviceInput input, std::vector<host::RouteRequest>& outgoing) const {
    outgoing.emplace_back(host::SendDeviceInput{route_id_, std::move(input)});
}

bool DeviceSession::pointer_moved(host::Point pointer, const std::optional<host::Rect>& drawn,
                                  std::vector<host::RouteRequest>& outgoing) {
    if (!connected() || !surface_ || !drawn) return false;
    const auto move = map_pointer(pointer, *drawn, *surface_);
    if (!move) return false;
    send({*move}, outgoing);
    return true;
}

bool DeviceSession::pointer_button(host::MouseButton button, bool pressed, host::Point pointer,
                                   const std::optional<host::Rect>& drawn, std::vector<host::RouteRequest>& outgoing) {
    if (!connected()) return false;
    const std::uint32_t code = device_button_code(button);
    const auto bit = static_cast<std::uint8_t>(1u << (code - host::kButtonLeft));
    const bool over_image = surface_ && drawn && map_pointer(pointer, *drawn, *surface_);
    const bool held = (buttons_down_ & bit) != 0;
    if (!over_image && !(!pressed && held)) return false;

    if (pressed) {
        buttons_down_ = static_cast<std::uint8_t>(buttons_down_ | bit);
    } else {
        buttons_down_ = static_cast<std::uint8_t>(buttons_down_ & ~bit);
    }
    for (auto& input : button_inputs(code, pressed)) send(std::move(input), outgoing);
    return true;
}

DeviceKeyRoute DeviceSession::key(const host::KeyEvent& event, bool fullscreen,
                                  std::vector<host::RouteRequest>& outgoing) {
    if (!connected()) return DeviceKeyRoute::Application;
    if (fullscreen && (event.code == "Escape" || event.is_named("Escape"))) return DeviceKeyRoute::Application;
    if (const auto code = device_key_code(event.code)) send({host::DeviceInput::Key{event.pressed, *code}}, outgoing);
    return DeviceKeyRoute::Device;
}

}  // namespace remote
