#pragma once
// The newest framebuffer the worker published, waiting for the UI. A frame is handed over once
// and leaves the slot when taken; one nobody took goes back to the worker before its next
// update, which then writes it in place. While the UI holds the newest, the worker writes into
// the picture before it, which the UI let go of (rfb/back_buffer.h), so updates allocate nothing.
// Each frame comes with where it differs from the last one taken, so the UI redraws only that.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/channels/wake_fd.h"
#include "rfb/changed_area.h"
#include "rfb/framebuffer.h"

namespace remote {

struct FramebufferSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const FramebufferSize&) const = default;
};

struct PublishedFrame {
    Framebuffer picture;
    // Where `picture` differs from the frame taken before it; whole for the first, and after
    // a change of size.
    ChangedArea changed;
};

class FramebufferSlot {
public:
    // `wake` is notified after each publication.
    explicit FramebufferSlot(std::shared_ptr<channels::WakeFd> wake = nullptr) : wake_(std::move(wake)) {}

    // Shares the pixels; the worker must not write them until it reclaimed or copied them.
    // `changed` is where they differ from the frame published before.
    void publish(const Framebuffer& framebuffer, const ChangedArea& changed = ChangedArea::everywhere());
    // The frame published since the last take, if any.
    std::optional<PublishedFrame> take();
    // Drops the slot's share of a frame the UI did not take; true when there was one. What it
    // changed still counts for the next frame taken.
    bool reclaim_untaken();
    // The size of the last published frame, taken or not.
    std::optional<FramebufferSize> size() const;

private:
    mutable std::mutex mutex_;
    std::optional<Framebuffer> waiting_;
    std::optional<FramebufferSize> size_;
    // Since the last take.
    ChangedArea changed_ = ChangedArea::everywhere();
    std::shared_ptr<channels::WakeFd> wake_;
};

}  // namespace remote
