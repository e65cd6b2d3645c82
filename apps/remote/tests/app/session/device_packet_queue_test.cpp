#include "app/session/device_packet_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace remote {
namespace {

// One step: a packet put (I intra, P predicted, its number as the byte), a decode failure (F),
// or a take (T). What is taken and when a request is due must follow.
struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<int> taken;        // the packets taken, in order
    std::vector<int> asked_after;  // step indexes after which an intra request is due
};

TEST(DevicePacketQueue, LosesPredictedPicturesOnlyUntilTheNextIntraPicture) {
    const std::vector<Case> cases = {
        {"in order", {"I1", "P2", "P3", "T", "T", "T", "T"}, {1, 2, 3}, {}},
        {"an intra picture makes waiting ones stale", {"I1", "P2", "I3", "P4", "T", "T", "T"}, {3, 4}, {}},
        {"full: dropped until intra, asked once",
         {"I1", "P2", "P3", "P4", "P5", "T", "I6", "P7", "T", "T"},
         {6, 7},
         {3}},
        {"a failure drops what waits and what follows",
         {"I1", "P2", "P3", "T", "F", "P4", "T", "I5", "T"},
         {1, 5},
         {4}},
        {"asked again after a later loss", {"I1", "T", "F", "I2", "T", "F", "T"}, {1, 2}, {2, 5}},
        {"bytes count as well as packets", {"I1", "P200", "T", "T"}, {}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DevicePacketQueue queue({.packets = 3, .bytes = 200});
        std::vector<int> taken, asked;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const std::string& step = c.steps[i];
            if (step == "T") {
                if (auto packet = queue.take()) taken.push_back(packet->front());
            } else if (step == "F") {
                queue.lost();
            } else {
                const int number = std::stoi(step.substr(1));
                // The packet's size is its number, so a large number is a large packet.
                queue.put(
                    std::vector<std::uint8_t>(static_cast<std::size_t>(number), static_cast<std::uint8_t>(number)),
                    step[0] == 'I');
            }
            if (queue.take_intra_wanted()) asked.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(asked, c.asked_after);
    }
}

}  // namespace
}  // namespace remote
