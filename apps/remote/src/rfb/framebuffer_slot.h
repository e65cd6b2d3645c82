#pragma once
// The newest framebuffer the worker published, waiting for the UI. A frame is handed over once
// and leaves the slot when taken; one nobody took goes back to the worker before its next
// update, which then writes it in place. While the UI holds the newest, the worker writes into
// the picture before it, which the UI let go of (rfb/back_buffer.h), so updates allocate nothing.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/channels/wake_fd.h"
#include "rfb/framebuffer.h"

namespace remote {

struct FramebufferSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const FramebufferSize&) const = default;
};

class FramebufferSlot {
public:
    // `wake` is notified after each publication.
    explicit FramebufferSlot(std::shared_ptr<channels::WakeFd> wake = nullptr) : wake_(std::move(wake)) {}

    // Shares the pixels; the worker must not write them until it reclaimed or copied them.
    void publish(const Framebuffer& framebuffer);
    // The frame published since the last take, if any.
    std::optional<Framebuffer> take();
    // Drops the slot's share of a frame the UI did not take; true when there was one.
    bool reclaim_untaken();
    // The size of the last published frame, taken or not.
    std::optional<FramebufferSize> size() const;

private:
    mutable std::mutex mutex_;
    std::optional<Framebuffer> waiting_;
    std::optional<FramebufferSize> size_;
    std::shared_ptr<channels::WakeFd> wake_;
};

}  // namespace remote
