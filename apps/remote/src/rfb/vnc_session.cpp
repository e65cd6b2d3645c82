#include "rfb/vnc_session.h"

#include <malloc.h>
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <variant>

#include "platform/base/utf8.h"
#include "rfb/cut_text.h"
#include "rfb/desktop_size.h"
#include "rfb/extended_clipboard.h"
#include "rfb/framebuffer_update.h"
#include "rfb/handshake.h"
#include "rfb/messages.h"
#include "rfb/protocol_numbers.h"
#include "rfb/socket_stream.h"
#include "rfb/utf8_text.h"

namespace remote {

namespace {

using Clock = std::chrono::steady_clock;

// How long the whole handshake may take, and how long a started message may stall between
// two bytes: a silent server cannot hold the thread and socket for ever.
constexpr auto kHandshakeTimeLimit = std::chrono::seconds(30);
constexpr auto kMessageStallLimit = std::chrono::seconds(30);
constexpr auto kRequestInterval = std::chrono::milliseconds(500);
// A size request the server leaves unanswered this long no longer holds back the next one.
constexpr auto kResizeAnswerLimit = std::chrono::seconds(2);
// A desktop still this long gives back the picture kept for the next update; the next update
// then pays one copy of the whole picture.
constexpr auto kBackBufferIdleLimit = std::chrono::seconds(2);

struct VncSessionConfig {
    std::string host;
    std::uint16_t port = 0;
    std::optional<SecretText> password;
    std::shared_ptr<SharedCell<SessionStatus>> status;
    std::shared_ptr<FramebufferSlot> framebuffer;
    std::shared_ptr<const std::atomic<bool>> abandoned;
    channels::Receiver<VncInput> input;
    std::shared_ptr<SharedCell<RemoteClipboard>> clipboard;
    std::shared_ptr<SharedCell<bool>> can_resize;
    std::shared_ptr<SharedCell<RemoteCursor>> cursor;
    std::shared_ptr<SharedCell<VncDecodeStats>> stats;
    std::shared_ptr<SecretPrompt> prompt;
    std::optional<EncodingRequest> fixed_encodings;
};

// The clipboard as the connection keeps it: which form the server speaks, and the local text
// a server in the extended form may ask for later.
struct ClipboardState {
    bool extended = false;
    std::string local_text;
    std::uint64_t received = 0;
};

// Size requests go one at a time: while the server has not answered one, only the newest
// size asked for waits, so a window being dragged bigger sends a few requests, not hundreds.
struct DesktopState {
    std::uint32_t screen_id = 0;  // the screen a request keeps, when the server named one
    std::optional<VncDesktopSize> wanted;
    std::optional<Clock::time_point> asked;
};

std::optional<SecretText> read_vnc_password() {
    const char* value = std::getenv("REMOTE_VNC_PASSWORD");
    if (value == nullptr || !base::valid_utf8(value)) return std::nullopt;
    return SecretText(value);
}

// The environment's password, else the user's; the handshake's time limit waits meanwhile.
VncPasswordSource password_source(VncSessionConfig& config, SocketStream& stream) {
    return [&]() -> std::optional<SecretText> {
        if (config.password) return std::exchange(config.password, std::nullopt);
        stream.set_deadline(std::nullopt);
        std::optional<SecretText> given =
            config.prompt->ask(SecretRequest{SecretKind::VncPassword, "", config.host, config.port, "", ""},
                               [&] { return config.abandoned->load(); });
        stream.set_deadline(Clock::now() + kHandshakeTimeLimit);
        return given;
    };
}

Status send_input_event(SocketStream& stream, const VncInput& input, ClipboardState& clipboard, DesktopState& desktop) {
    if (const auto* key = std::get_if<VncKey>(&input))
        return stream.write_all(encode_key_event(key->down, key->keysym));
    if (const auto* text = std::get_if<VncClipboard>(&input)) {
        clipboard.local_text = text->text;
        // The extended form only says there is text; the server asks when it wants it.
        if (clipboard.extended) return stream.write_all(encode_clipboard_notify(!text->text.empty()));
        return stream.write_all(encode_client_cut_text(text->text));
    }
    if (const auto* size = std::get_if<VncDesktopSize>(&input)) {
        desktop.wanted = *size;
        return {};
    }
    const auto& p = std::get<VncPointer>(input);
    return stream.write_all(encode_pointer_event(p.buttons, p.x, p.y));
}

void received_text(VncSessionConfig& config, ClipboardState& clipboard, std::string text) {
    config.clipboard->set(RemoteClipboard{++clipboard.received, std::make_shared<const std::string>(std::move(text))});
}

// The server's side of the extended clipboard: its caps are answered with ours, a notice of
// new text with a request, a request with the local text.
Status answer_clipboard(VncSessionConfig& config, SocketStream& stream, ClipboardState& clipboard,
                        ClipboardMessage message) {
    if (message.has(rfb::clipboard::kCaps)) {
        clipboard.extended = true;
        return stream.write_all(encode_clipboard_caps());
    }
    if (message.has(rfb::clipboard::kNotify) && message.has(rfb::clipboard::kText))
        return stream.write_all(encode_clipboard_request());
    if (message.has(rfb::clipboard::kRequest)) return stream.write_all(encode_clipboard_provide(clipboard.local_text));
    if (message.has(rfb::clipboard::kPeek))
        return stream.write_all(encode_clipboard_notify(!clipboard.local_text.empty()));
    if (message.has(rfb::clipboard::kProvide) && message.text)
        received_text(config, clipboard, std::move(*message.text));
    return {};
}

Status ask_for_size(SocketStream& stream, DesktopState& desktop) {
    const auto now = Clock::now();
    if (!desktop.wanted || (desktop.asked && now - *desktop.asked < kResizeAnswerLimit)) return {};
    const VncDesktopSize size = *std::exchange(desktop.wanted, std::nullopt);
    desktop.asked = now;
    return stream.write_all(encode_set_desktop_size(size.width, size.height, desktop.screen_id));
}

Status request_update(SocketStream& stream, const Framebuffer& fb, bool incremental) {
    return stream.write_all(encode_framebuffer_update_request(incremental, 0, 0, fb.width(), fb.height()));
}

// Servers that push changes as they happen save a round trip per picture; they announce it with
// an EndOfContinuousUpdates, and later send one if they stop.
struct ContinuousUpdates {
    bool offered = false;
    bool on = false;
};

Status follow_continuous_updates(SocketStream& stream, const Framebuffer& fb, ContinuousUpdates& continuous) {
    if (continuous.offered) {
        continuous.on = false;
        return request_update(stream, fb, true);
    }
    continuous.offered = continuous.on = true;
    return stream.write_all(encode_enable_continuous_updates(true, 0, 0, fb.width(), fb.height()));
}

// The server measures the link with fences; an unanswered one stalls its updates.
Status answer_fence(SocketStream& stream, const FenceMessage& fence) {
    if (!(fence.flags & rfb::fence::kRequest)) return {};
    constexpr std::uint32_t kUnderstood = rfb::fence::kBlockBefore | rfb::fence::kBlockAfter | rfb::fence::kSyncNext;
    return stream.write_all(encode_client_fence(fence.flags & kUnderstood, fence.payload));
}

std::chrono::nanoseconds thread_cpu_time() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// How long an update kept the worker waiting for the server: its time from the first byte
// to the last, less what decoding took, so that a slow decoder is not taken for a slow link.
class UpdateMeter {
public:
    explicit UpdateMeter(const ByteReader& in)
        : in_(in), bytes_(in.consumed()), wall_(Clock::now()), cpu_(thread_cpu_time()) {}
    std::uint64_t bytes() const { return in_.consumed() - bytes_; }
    std::chrono::nanoseconds waited() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - wall_) - (thread_cpu_time() - cpu_);
    }

private:
    const ByteReader& in_;
    std::uint64_t bytes_;
    Clock::time_point wall_;
    std::chrono::nanoseconds cpu_;
};

// Counts what the update carried and, unless the encodings are fixed, lets its rate choose
// them; a new choice goes to the server at once.
Status note_update(VncSessionConfig& config, SocketStream& stream, EncodingChooser& chooser, const UpdateMeter& meter,
                   const RectangleCounts& rectangles) {
    VncDecodeStats stats = config.stats->get();
    stats.rectangles += rectangles;
    Status sent;
    if (!config.fixed_encodings) {
        if (auto next = chooser.observe(meter.bytes(), meter.waited())) {
            stats.plan = *next;
            sent = stream.write_all(encode_set_encodings(encodings_for(default_request(*next))));
        }
        stats.bytes_per_second = chooser.rate();
    }
    config.stats->set(stats);
    return sent;
}

// Ends with success only when the UI dropped the handle (the input queue closed).
Status run_connected(VncSessionConfig& config, SocketStream& stream, Framebuffer& fb) {
    const PixelFormat format = client_pixel_format();
    DecodeScratch scratch;
    ClipboardState clipboard;
    DesktopState desktop;
    ContinuousUpdates continuous;
    EncodingChooser chooser;
    auto last_request = Clock::now();
    auto last_update = Clock::now();
    for (;;) {
        config.input.drain_wake();
        for (;;) {
            auto next = config.input.try_recv();
            if (next.state == channels::RecvState::Closed) return {};
            if (next.state == channels::RecvState::Empty) break;
            if (auto s = send_input_event(stream, *next.value, clipboard, desktop); !s) return s;
        }
        if (auto s = ask_for_size(stream, desktop); !s) return s;
        // Input and the handle's end wake the wait, so it lasts until the next request is due,
        // or as long as the server likes when it pushes changes itself.
        const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(kRequestInterval);
        const auto until_request =
            continuous.on
                ? interval
                : std::chrono::ceil<std::chrono::milliseconds>(last_request + kRequestInterval - Clock::now());
        auto ready =
            stream.wait(std::clamp(until_request, std::chrono::milliseconds(0), interval), config.input.wake_fd());
        if (!ready) return std::move(ready).take_error();
        if (*ready != SocketStream::Readiness::Data && Clock::now() - last_update > kBackBufferIdleLimit &&
            scratch.back.holds_spare()) {
            scratch.back.forget();
            // The freed picture lies in this thread's heap, which free() alone keeps.
            malloc_trim(0);
        }
        if (*ready == SocketStream::Readiness::Data) {
            const UpdateMeter meter(stream);
            auto type = stream.read_u8();
            if (!type) return std::move(type).take_error();
            const bool is_update = *type == rfb::server_message::kFramebufferUpdate;
            // Asking for the next picture before decoding this one lets the server prepare and
            // send it meanwhile, instead of waiting a round trip and the decoding per picture.
            if (is_update && !continuous.on) {
                if (auto s = request_update(stream, fb, true); !s) return s;
                last_request = Clock::now();
            }
            const bool reclaimed = is_update && config.framebuffer->reclaim_untaken();
            auto message = read_server_message(stream, *type, fb, format, scratch);
            if (!message) return std::move(message).take_error();
            if (message->cut_text) received_text(config, clipboard, std::move(*message->cut_text));
            if (message->clipboard) {
                if (auto s = answer_clipboard(config, stream, clipboard, std::move(*message->clipboard)); !s) return s;
            }
            if (message->message == ServerMessage::EndOfContinuousUpdates) {
                if (auto s = follow_continuous_updates(stream, fb, continuous); !s) return s;
                continue;
            }
            if (message->fence) {
                if (auto s = answer_fence(stream, *message->fence); !s) return s;
            }
            if (message->message != ServerMessage::FramebufferUpdate) continue;
            if (message->cursor) {
                const std::uint64_t count = config.cursor->get().count + 1;
                config.cursor->set(
                    RemoteCursor{count, std::make_shared<const CursorImage>(std::move(*message->cursor))});
            }
            if (message->desktop && message->desktop->extended) {
                config.can_resize->set(true);
                if (!message->desktop->screens.empty()) desktop.screen_id = message->desktop->screens.front().id;
                if (message->desktop->reason == rfb::desktop_size_reason::kThisClient) desktop.asked.reset();
            }
            if (message->resize_refused) desktop.asked.reset();
            if (auto s = note_update(config, stream, chooser, meter, message->rectangles); !s) return s;
            // An empty update changes nothing, so the UI draws nothing for it.
            if (message->rectangle_count > 0 || reclaimed) config.framebuffer->publish(fb, message->changed);
            last_update = Clock::now();
            if (!message->desktop) continue;
            // The request sent before decoding asked for the old size; the next one, or the
            // pushed area, follows the new size.
            if (continuous.on) {
                if (auto s = stream.write_all(encode_enable_continuous_updates(true, 0, 0, fb.width(), fb.height()));
                    !s)
                    return s;
                continue;
            }
        } else if (continuous.on || Clock::now() - last_request < kRequestInterval) {
            continue;
        }
        if (auto s = request_update(stream, fb, true); !s) return s;
        last_request = Clock::now();
    }
}

Status run_session(VncSessionConfig& config, std::optional<SocketStream>& stream) {
    auto connected = connect_vnc(config.host, config.port);
    if (!connected) return std::move(connected).take_error();
    stream.emplace(std::move(connected).value());
    stream->set_abandon_flag(config.abandoned);
    stream->set_deadline(Clock::now() + kHandshakeTimeLimit);

    auto init = rfb_handshake(*stream, *stream, password_source(config, *stream),
                              config.fixed_encodings.value_or(default_request(EncodingPlan::Lossless)));
    config.password.reset();
    if (!init) return std::move(init).take_error();
    stream->set_deadline(std::nullopt);
    stream->set_stall_limit(kMessageStallLimit);

    Framebuffer fb(init->width, init->height);
    if (auto s = request_update(*stream, fb, false); !s) return s;
    config.status->set(SessionStatus::connected());
    config.framebuffer->publish(fb);
    return run_connected(config, *stream, fb);
}

void vnc_thread_body(VncSessionConfig config) {
    pthread_setname_np(pthread_self(), "remote-vnc");
    std::optional<SocketStream> stream;
    Status outcome = run_session(config, stream);
    config.password.reset();
    StreamFault fault = stream ? stream->fault() : StreamFault::None;
    stream.reset();  // closes the socket
    if (outcome || fault == StreamFault::Abandoned) return;

    // Only this thread writes the status, so reading and then replacing it cannot race.
    SessionStatus current = config.status->get();
    if (current.kind == SessionStatus::Kind::Failed) return;
    if (fault == StreamFault::EndOfStream && current.kind == SessionStatus::Kind::Connected) {
        config.status->set(SessionStatus::closed());
    } else {
        config.status->set(SessionStatus::failed(outcome.error()));
    }
}

}  // namespace

VncSession& VncSession::operator=(VncSession&& other) noexcept {
    if (this != &other) {
        end();
        status_ = std::move(other.status_);
        framebuffer_ = std::move(other.framebuffer_);
        abandoned_ = std::move(other.abandoned_);
        clipboard_ = std::move(other.clipboard_);
        can_resize_ = std::move(other.can_resize_);
        cursor_ = std::move(other.cursor_);
        stats_ = std::move(other.stats_);
        prompt_ = std::move(other.prompt_);
        wake_ = std::move(other.wake_);
        input_ = std::move(other.input_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

VncSession::~VncSession() {
    end();
}

void VncSession::end() {
    if (abandoned_) abandoned_->store(true, std::memory_order_release);
    if (prompt_) prompt_->cancel();
    input_.close();
    input_ = channels::Sender<VncInput>();
    if (thread_.joinable()) thread_.detach();
}

std::optional<RemoteClipboard> VncSession::clipboard_since(std::uint64_t seen) const {
    RemoteClipboard now = clipboard_->get();
    if (now.count == seen) return std::nullopt;
    return now;
}

std::optional<RemoteCursor> VncSession::cursor_since(std::uint64_t seen) const {
    RemoteCursor now = cursor_->get();
    if (now.count == seen) return std::nullopt;
    return now;
}

std::optional<FramebufferSize> VncSession::framebuffer_size() const {
    return framebuffer_->size();
}

std::optional<PublishedFrame> VncSession::take_new_frame() {
    return framebuffer_->take();
}

Status VncSession::send_input(VncInput input) {
    switch (input_.try_send(std::move(input))) {
        case channels::SendResult::Sent: return {};
        case channels::SendResult::Full: return fail("VNC input is busy; wait for the remote desktop to catch up");
        case channels::SendResult::Closed: break;
    }
    return fail("VNC session input channel is closed");
}

Result<VncSession> start_vnc_session(const std::string& host, std::uint16_t port, VncSessionOptions options) {
    VncSession session;
    // Everything the worker publishes wakes the UI thread through this one descriptor.
    session.wake_ = std::make_shared<channels::WakeFd>();
    const auto& wake = session.wake_;
    session.status_ = std::make_shared<SharedCell<SessionStatus>>(SessionStatus::connecting(), wake);
    session.framebuffer_ = std::make_shared<FramebufferSlot>(wake);
    session.abandoned_ = std::make_shared<std::atomic<bool>>(false);
    session.clipboard_ = std::make_shared<SharedCell<RemoteClipboard>>(RemoteClipboard{}, wake);
    session.can_resize_ = std::make_shared<SharedCell<bool>>(false, wake);
    session.cursor_ = std::make_shared<SharedCell<RemoteCursor>>(RemoteCursor{}, wake);
    VncDecodeStats stats;
    if (options.fixed_encodings) stats.plan = options.fixed_encodings->plan;
    session.stats_ = std::make_shared<SharedCell<VncDecodeStats>>(stats);
    session.prompt_ = std::make_shared<SecretPrompt>(wake);
    auto [sender, receiver] = channels::make_channel<VncInput>(kVncInputCapacity);
    session.input_ = std::move(sender);

    VncSessionConfig config{host,
                            port,
                            read_vnc_password(),
                            session.status_,
                            session.framebuffer_,
                            session.abandoned_,
                            std::move(receiver),
                            session.clipboard_,
                            session.can_resize_,
                            session.cursor_,
                            session.stats_,
                            session.prompt_,
                            options.fixed_encodings};
    try {
        session.thread_ = std::thread(vnc_thread_body, std::move(config));
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return session;
}

}  // namespace remote
