/*
 * Hands one value from a sender to a receiver through a state block that make_oneshot gives to
 * both. Sending, and destroying or reassigning either side, all set closed under the mutex. The
 * receiver waits only for closed, and it tells a delivered value from an abandoned sender by
 * whether value is engaged. A moved-from handle holds no state and behaves as closed.
 */
#pragma once
// A one-shot reply: one value from a sender to a receiver. Dropping the sender without
// sending closes it, which the receiver sees as Closed.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/channels/channel.h"

namespace channels {

namespace detail {
// closed is the only wait condition; value stays engaged from a successful send until the receiver
// takes it.
template <class T>
struct OneshotState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool closed = false;
};
}  // namespace detail

template <class T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    // The state this sender held is closed before it adopts the other's, so that receiver is not
    // left waiting.
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotSender() { finish(); }

    // False when the receiver is gone or a value was sent already.
    bool send(T value) {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        bool accepted = !state_->closed;
        if (accepted) state_->value = std::move(value);
        // Set even when the value is accepted, which wakes recv and makes any second send return
        // false.
        state_->closed = true;
        state_->ready.notify_all();
        return accepted;
    }

private:
    void finish() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->ready.notify_all();
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~OneshotReceiver() { finish(); }

    Received<T> try_recv() {
        if (!state_) return {RecvState::Closed, std::nullopt};
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->closed; });
        // After the wait, a sent value comes back; a sender dropped without sending leaves value
        // empty, so this yields nullopt.
        return take_locked().value;
    }

private:
    Received<T> take_locked() {
        if (state_->value) {
            Received<T> r{RecvState::Value, std::move(state_->value)};
            // Moving out leaves the optional engaged, so it is reset; a later try_recv then
            // reports Closed instead of a moved-from value.
            state_->value.reset();
            return r;
        }
        return {state_->closed ? RecvState::Closed : RecvState::Empty, std::nullopt};
    }
    // No notify: this closes the state so the sender's send returns false, and nothing else waits
    // on ready.
    void finish() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->closed = true;
    }
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace channels
