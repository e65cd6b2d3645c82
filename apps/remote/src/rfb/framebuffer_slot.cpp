#include "rfb/framebuffer_slot.h"

#include <utility>

namespace remote {

void FramebufferSlot::publish(const Framebuffer& framebuffer) {
    std::lock_guard lock(mutex_);
    waiting_ = framebuffer;
    size_ = FramebufferSize{framebuffer.width(), framebuffer.height()};
}

std::optional<Framebuffer> FramebufferSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(waiting_, std::nullopt);
}

void FramebufferSlot::reclaim_untaken() {
    std::lock_guard lock(mutex_);
    waiting_.reset();
}

std::optional<FramebufferSize> FramebufferSlot::size() const {
    std::lock_guard lock(mutex_);
    return size_;
}

}  // namespace remote
