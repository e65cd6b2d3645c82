/*
 * Senders and one receiver share a ChannelState under one mutex: its queue, its capacity, a
 * live-sender count and a closed flag. Two condition variables wake blocked senders and receivers,
 * and a WakeFd signals a poll loop. Each push and pop notifies the opposite side. close_locked is
 * the single place the channel closes, whether from the last sender's release, a receiver going
 * away, or an explicit close.
 */
#pragma once
// A bounded multi-producer, single-consumer channel.
//
// Closing: the channel closes when the receiver goes, when the last sender goes, or when either
// side calls close(). Senders then get Closed; the receiver still drains what was queued.
// The receiver's wake_fd() is readable whenever a value or the closing may be waiting, so a
// poll loop can wait on it beside its sockets.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/channels/wake_fd.h"

namespace channels {

enum class SendResult { Sent, Full, Closed };
enum class RecvState { Value, Empty, Closed };

template <class T>
struct Received {
    RecvState state = RecvState::Empty;
    std::optional<T> value;
};

namespace detail {

template <class T>
struct ChannelState {
    // A capacity of zero becomes 1, so the queue always has room for at least one value.
    explicit ChannelState(std::size_t cap) : capacity(cap == 0 ? 1 : cap) {}

    std::mutex mutex;
    std::condition_variable room;
    std::condition_variable items;
    std::deque<T> queue;
    std::size_t capacity;
    // The count starts at 1 for the sender make_channel creates; copies add to it and each
    // destruction takes one away.
    std::size_t senders = 1;
    bool closed = false;
    WakeFd wake;

    // Repeated calls do nothing; the first wakes every blocked sender and receiver and the poll
    // loop, so none waits on a channel that is closed.
    void close_locked() {
        if (closed) return;
        closed = true;
        room.notify_all();
        items.notify_all();
        wake.notify();
    }
};

}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    // A moved-from sender has no state, so its destructor does not decrement the count.
    Sender(Sender&& other) noexcept = default;
    // Taking the argument by value and swapping hands the old state to `other`, whose destructor
    // then releases it.
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    SendResult try_send(T value) {
        if (!state_) return SendResult::Closed;
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return SendResult::Closed;
        if (state_->queue.size() >= state_->capacity) return SendResult::Full;
        push_locked(std::move(value));
        return SendResult::Sent;
    }

    // Waits for room; false when the channel closed first.
    bool send(T value) {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        // The predicate is rechecked under the lock, so spurious wakeups are harmless; closing
        // also ends the wait.
        state_->room.wait(lock, [&] { return state_->closed || state_->queue.size() < state_->capacity; });
        if (state_->closed) return false;
        push_locked(std::move(value));
        return true;
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->close_locked();
    }

private:
    void push_locked(T value) {
        state_->queue.push_back(std::move(value));
        state_->items.notify_one();
        // The fd is signalled on every push, so a poll loop sees the value even when no thread
        // waits on `items`.
        state_->wake.notify();
    }
    void release() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->close_locked();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    // A receiver being replaced closes its old channel first, just as its destructor would.
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    Received<T> try_recv() {
        if (!state_) return {RecvState::Closed, std::nullopt};
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }

    // Waits for a value; nothing once the channel is closed and drained.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::unique_lock lock(state_->mutex);
        state_->items.wait(lock, [&] { return state_->closed || !state_->queue.empty(); });
        // After a close with an empty queue, pop_locked returns no value, so recv returns nothing.
        return pop_locked().value;
    }

    template <class Duration>
    Received<T> recv_for(Duration timeout) {
        if (!state_) return {RecvState::Closed, std::nullopt};
        std::unique_lock lock(state_->mutex);
        // When the timeout passes with nothing queued, pop_locked reports Empty, or Closed if the
        // channel closed.
        state_->items.wait_for(lock, timeout, [&] { return state_->closed || !state_->queue.empty(); });
        return pop_locked();
    }

    // Readable while values or the closing may be waiting. Call drain_wake() before draining.
    int wake_fd() const { return state_ ? state_->wake.fd() : -1; }
    void drain_wake() {
        if (state_) state_->wake.drain();
    }

    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->close_locked();
    }

private:
    Received<T> pop_locked() {
        if (!state_->queue.empty()) {
            Received<T> r{RecvState::Value, std::move(state_->queue.front())};
            state_->queue.pop_front();
            state_->room.notify_one();
            // drain_wake clears the fd, so it is signalled again while values remain or after a
            // close: with two queued, draining and then popping one leaves the fd readable for the
            // second.
            if (!state_->queue.empty() || state_->closed) state_->wake.notify();
            return r;
        }
        // Empty means come back later; Closed means nothing more will arrive.
        return {state_->closed ? RecvState::Closed : RecvState::Empty, std::nullopt};
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace channels
