#pragma once
// Packets on their way from the UI thread to the decode thread. A predicted picture only
// decodes after every picture since the last intra one, so once one is lost (the queue was
// full, or it did not decode) later predicted ones are skipped until an intra picture comes,
// and the device is asked for one. An intra picture makes everything still waiting stale.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace remote {

struct DevicePacketLimits {
    std::size_t packets = 8;        // a few pictures of slack before one is lost
    std::size_t bytes = 16u << 20;  // two of the largest packets the session takes
};

class DevicePacketQueue {
public:
    explicit DevicePacketQueue(DevicePacketLimits limits = {}) : limits_(limits) {}

    // UI thread.
    void put(std::vector<std::uint8_t> bytes, bool intra);
    // True once for each loss: time to ask the device for an intra picture.
    bool take_intra_wanted();

    // Decode thread: the oldest packet.
    std::optional<std::vector<std::uint8_t>> take();
    // Either thread: a packet was refused, by the session before the queue or by the decoder.
    void lost();

private:
    using Packet = std::vector<std::uint8_t>;
    // With the mutex held; what it drops is handed back to be freed after the mutex.
    std::deque<Packet> open_gap();

    DevicePacketLimits limits_;
    std::mutex mutex_;
    std::deque<Packet> waiting_;
    std::size_t waiting_bytes_ = 0;
    bool in_gap_ = false;
    bool intra_wanted_ = false;
};

}  // namespace remote
