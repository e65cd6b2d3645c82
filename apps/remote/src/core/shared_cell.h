#pragma once
// A value shared between a worker and the UI thread: locked only to copy or replace it. A cell
// given a wake descriptor notifies it after each replacement, so the UI thread reads it then.
#include <memory>
#include <mutex>
#include <utility>

#include "platform/channels/wake_fd.h"

namespace remote {

template <class T>
class SharedCell {
public:
    explicit SharedCell(T initial = T{}, std::shared_ptr<channels::WakeFd> wake = nullptr)
        : value_(std::move(initial)), wake_(std::move(wake)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
        }
        if (wake_) wake_->notify();
    }

private:
    mutable std::mutex mutex_;
    T value_;
    std::shared_ptr<channels::WakeFd> wake_;
};

}  // namespace remote
