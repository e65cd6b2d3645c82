#pragma once
// A live VNC session: a "remote-vnc" thread that owns the connection, and this handle, which
// lives on the UI thread. The handle reads the status and the newest framebuffer through
// shared cells and queues input without ever blocking; dropping it ends the session.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/result.h"
#include "core/secret_prompt.h"
#include "core/session_status.h"
#include "core/shared_cell.h"
#include "platform/channels/channel.h"
#include "rfb/cursor.h"
#include "rfb/encoding_choice.h"
#include "rfb/framebuffer_slot.h"
#include "rfb/framebuffer_update.h"
#include "rfb/vnc_input.h"

namespace remote {

inline constexpr std::size_t kVncInputCapacity = 256;

// The pointer shape the server gave last; an empty image means it wants none drawn.
struct RemoteCursor {
    std::uint64_t count = 0;
    std::shared_ptr<const CursorImage> image;
};

// Text the server put on its clipboard; the count tells a new text from the one seen before.
// Shared, so a frame that finds nothing new copies no text.
struct RemoteClipboard {
    std::uint64_t count = 0;
    std::shared_ptr<const std::string> text;  // UTF-8
};

// How the worker picks its encodings: by the measured delivery rate, unless one is fixed.
struct VncSessionOptions {
    std::optional<EncodingRequest> fixed_encodings;
};

// What the worker has decoded since the connection opened, and what it asks for now.
struct VncDecodeStats {
    RectangleCounts rectangles;
    EncodingPlan plan = EncodingPlan::Lossless;
    // The server's delivery rate over the last measured updates, once there are enough.
    std::optional<double> bytes_per_second;
};

class VncSession {
public:
    VncSession(VncSession&&) noexcept = default;
    VncSession& operator=(VncSession&& other) noexcept;
    ~VncSession();

    SessionStatus status() const { return status_->get(); }
    std::optional<FramebufferSize> framebuffer_size() const;

    // The framebuffer published since the last call, if any, with where it differs from the
    // one taken before; its pixels are handed over, never copied here.
    std::optional<PublishedFrame> take_new_frame();

    // Never blocks. Fails with "VNC input is busy; wait for the remote desktop to catch up"
    // when 256 events wait, "VNC session input channel is closed" once the worker has ended.
    Status send_input(VncInput input);

    // The server's clipboard text, if it sent any since the count `seen`.
    std::optional<RemoteClipboard> clipboard_since(std::uint64_t seen) const;
    // The server's pointer shape, if it sent one since the count `seen`.
    std::optional<RemoteCursor> cursor_since(std::uint64_t seen) const;
    // Whether the server takes size requests (VncDesktopSize).
    bool can_resize() const { return can_resize_->get(); }
    VncDecodeStats decode_stats() const { return stats_->get(); }
    // The password the worker waits for when the server asks for one the environment lacks.
    const std::shared_ptr<SecretPrompt>& prompt() const { return prompt_; }
    // Readable once the worker published anything (status, picture, clipboard, pointer shape,
    // size support, a question) since the last drain_wake(); drain it before reading them.
    int wake_fd() const { return wake_ ? wake_->fd() : -1; }
    void drain_wake() {
        if (wake_) wake_->drain();
    }

private:
    friend Result<VncSession> start_vnc_session(const std::string& host, std::uint16_t port, VncSessionOptions options);
    VncSession() = default;
    void end();

    std::shared_ptr<SharedCell<SessionStatus>> status_;
    std::shared_ptr<FramebufferSlot> framebuffer_;
    std::shared_ptr<std::atomic<bool>> abandoned_;
    std::shared_ptr<SharedCell<RemoteClipboard>> clipboard_;
    std::shared_ptr<SharedCell<bool>> can_resize_;
    std::shared_ptr<SharedCell<RemoteCursor>> cursor_;
    std::shared_ptr<SharedCell<VncDecodeStats>> stats_;
    std::shared_ptr<SecretPrompt> prompt_;
    std::shared_ptr<channels::WakeFd> wake_;
    channels::Sender<VncInput> input_;
    std::thread thread_;
};

// Reads REMOTE_VNC_PASSWORD once, then connects on a new "remote-vnc" thread; the status
// starts as Connecting. Without the variable the password is asked for through prompt() if
// the server wants one. Fails only when the thread cannot be started.
Result<VncSession> start_vnc_session(const std::string& host, std::uint16_t port, VncSessionOptions options = {});

}  // namespace remote
