#include "rfb/framebuffer_slot.h"

#include <utility>

namespace remote {

void FramebufferSlot::publish(const Framebuffer& framebuffer, const ChangedArea& changed) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = framebuffer;
        const FramebufferSize size{framebuffer.width(), framebuffer.height()};
        // The UI's picture may be of the old size, or there may be none: it is all new.
        if (size_ != size) changed_.add_everywhere();
        changed_.add(changed);
        size_ = size;
    }
    if (wake_) wake_->notify();
}

std::optional<PublishedFrame> FramebufferSlot::take() {
    std::lock_guard lock(mutex_);
    if (!waiting_) return std::nullopt;
    PublishedFrame frame{*std::exchange(waiting_, std::nullopt), changed_};
    changed_.clear();
    return frame;
}

bool FramebufferSlot::reclaim_untaken() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, std::nullopt).has_value();
}

std::optional<FramebufferSize> FramebufferSlot::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace remote
