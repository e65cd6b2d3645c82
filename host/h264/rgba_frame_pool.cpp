/*
 * Recycles pixel buffers of one size. take hands out an idle buffer or a new one, wrapped in a
 * deleter that returns it through give_back. A deleter whose pool has gone frees the buffer
 * itself.
 */
#include "host/h264/rgba_frame_pool.h"

#include <utility>

namespace host {

void RgbaPixelsRelease::operator()(std::uint8_t* pixels) const {
    // Locking the weak pointer keeps the pool alive for the whole of give_back.
    if (const std::shared_ptr<RgbaFramePool> owner = pool.lock()) {
        owner->give_back(pixels, bytes);
    } else {
        delete[] pixels;
    }
}

std::shared_ptr<RgbaFramePool> RgbaFramePool::create(std::size_t idle_limit) {
    return std::shared_ptr<RgbaFramePool>(new RgbaFramePool(idle_limit));
}

RgbaPixels RgbaFramePool::take(std::size_t bytes) {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::vector<std::unique_ptr<std::uint8_t[]>> stale;
    {
        std::lock_guard lock(mutex_);
        if (bytes != bytes_) {
            // Buffers of the old size are moved out and freed after the lock is released.
            stale = std::exchange(idle_, {});
            bytes_ = bytes;
        } else if (!idle_.empty()) {
            buffer = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!buffer) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    return RgbaPixels(buffer.release(), RgbaPixelsRelease{weak_from_this(), bytes});
}

void RgbaFramePool::give_back(std::uint8_t* pixels, std::size_t bytes) {
    std::unique_ptr<std::uint8_t[]> buffer(pixels);
    std::lock_guard lock(mutex_);
    // A buffer of a size no longer current, or one beyond the idle limit, is freed when buffer
    // goes out of scope.
    if (bytes == bytes_ && idle_.size() < idle_limit_) idle_.push_back(std::move(buffer));
}

std::size_t RgbaFramePool::idle() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace host
