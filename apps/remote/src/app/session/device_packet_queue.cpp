/*
 * Hands packets between threads under one mutex. After a loss it drops predicted packets until an
 * intra one arrives, and flags one intra request per loss.
 */
#include "app/session/device_packet_queue.h"

#include <utility>

namespace remote {

std::deque<DevicePacketQueue::Packet> DevicePacketQueue::open_gap() {
    // One request per gap: the answer is on its way until an intra picture closes it.
    if (!in_gap_) intra_wanted_ = true;
    in_gap_ = true;
    waiting_bytes_ = 0;
    return std::exchange(waiting_, {});
}

void DevicePacketQueue::put(std::vector<std::uint8_t> bytes, bool intra) {
    // Declared before the lock so dropped packets are freed after the mutex is released.
    std::deque<Packet> dropped;
    std::lock_guard lock(mutex_);
    // An intra packet ends any gap and discards the older waiting packets before it is queued
    // itself.
    if (intra) {
        in_gap_ = false;
        intra_wanted_ = false;
        dropped = std::exchange(waiting_, {});
        waiting_bytes_ = 0;
    } else if (in_gap_) {
        return;
    } else if (waiting_.size() >= limits_.packets || waiting_bytes_ + bytes.size() > limits_.bytes) {
        dropped = open_gap();
        return;
    }
    waiting_bytes_ += bytes.size();
    waiting_.push_back(std::move(bytes));
}

bool DevicePacketQueue::take_intra_wanted() {
    std::lock_guard lock(mutex_);
    return std::exchange(intra_wanted_, false);
}

std::optional<std::vector<std::uint8_t>> DevicePacketQueue::take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    Packet front = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_bytes_ -= front.size();
    return front;
}

void DevicePacketQueue::lost() {
    std::deque<Packet> dropped;
    std::lock_guard lock(mutex_);
    dropped = open_gap();
}

}  // namespace remote
