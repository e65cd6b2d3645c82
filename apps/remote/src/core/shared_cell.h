#pragma once
// A value shared between a worker and the UI thread: locked only to copy or replace it.
#include <mutex>
#include <utility>

namespace remote {

template <class T>
class SharedCell {
public:
    explicit SharedCell(T initial = T{}) : value_(std::move(initial)) {}

    T get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace remote
