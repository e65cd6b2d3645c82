#include "rfb/framebuffer_slot.h"

#include <utility>

namespace remote {

void FramebufferSlot::publish(const Framebuffer& framebuffer) {
    {
        std::lock_guard lock(mutex_);
        waiting_ = framebuffer;
        size_ = FramebufferSize{framebuffer.width(), framebuffer.height()};
    }
    if (wake_) wake_->notify();
}

std::optional<Framebuffer> FramebufferSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, std::nullopt);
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
