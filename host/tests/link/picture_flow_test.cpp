#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/link/link_frame_reader.h"
#include "host/link/link_send_queue.h"
#include "host/link/picture_gate.h"

namespace host {
namespace {

PictureMessage picture(std::uint32_t sequence, bool intra) {
    return PictureMessage{sequence, intra, {0, 0, 1, static_cast<std::uint8_t>(sequence)}};
}

// What the queue sends, decoded again: messages named "P<seq>" / "I<seq>" for pictures.
std::vector<std::string> sent(LinkSendQueue& queue) {
    std::vector<std::string> out;
    LinkFrameReader reader;
    while (auto frame = queue.pop()) {
        EXPECT_TRUE(reader.append(*frame));
        auto message = reader.next();
        EXPECT_TRUE(message && *message);
        if (auto* p = std::get_if<PictureMessage>(&**message)) {
            out.push_back((p->intra ? "I" : "P") + std::to_string(p->sequence));
        } else if (std::holds_alternative<InputMessage>(**message)) {
            out.push_back("input");
        } else {
            out.push_back("other");
        }
    }
    return out;
}

TEST(LinkSendQueue, InputOvertakesWaitingPictures) {
    LinkSendQueue queue;
    queue.push_picture(picture(1, true));
    queue.push(InputMessage{DeviceInput{DeviceInput::Key{true, 30}}});
    queue.push(RevokeMessage{});
    EXPECT_EQ(sent(queue), (std::vector<std::string>{"input", "other", "I1"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.take_intra_wanted());
}

TEST(LinkSendQueue, ASlowTransportGetsTheNewestPictureAndAGapWaitsForIntra) {
    LinkSendQueue queue;
    queue.push_picture(picture(1, true));
    EXPECT_EQ(sent(queue), (std::vector<std::string>{"I1"}));
    // The transport keeps up: every picture goes.
    queue.push_picture(picture(2, false));
    EXPECT_EQ(sent(queue), (std::vector<std::string>{"P2"}));

    // It falls behind: 3 is replaced, so 4 and 5 cannot decode and go too.
    queue.push_picture(picture(3, false));
    queue.push_picture(picture(4, false));
    EXPECT_TRUE(queue.take_intra_wanted());
    EXPECT_FALSE(queue.take_intra_wanted());
    queue.push_picture(picture(5, false));
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.take_intra_wanted());  // asked once per gap
    queue.push_picture(picture(6, true));
    queue.push_picture(picture(7, false));  // follows the waiting intra picture: a new gap
    EXPECT_TRUE(queue.take_intra_wanted());
    queue.push_picture(picture(8, true));
    EXPECT_EQ(sent(queue), (std::vector<std::string>{"I8"}));
    queue.push_picture(picture(9, false));
    EXPECT_EQ(sent(queue), (std::vector<std::string>{"P9"}));
    EXPECT_EQ(queue.dropped_pictures(), 5u);  // 3, 4, 5, 6, 7
}

TEST(PictureGate, PicturesAfterAGapWaitForAnIntraPicture) {
    PictureGate gate;
    // A stream that starts without an intra picture cannot decode.
    EXPECT_FALSE(gate.admit(picture(1, false)));
    EXPECT_TRUE(gate.take_intra_wanted());
    EXPECT_TRUE(gate.admit(picture(2, true)));
    EXPECT_TRUE(gate.admit(picture(3, false)));
    EXPECT_FALSE(gate.take_intra_wanted());

    // The sharer skipped 4.
    EXPECT_FALSE(gate.admit(picture(5, false)));
    EXPECT_FALSE(gate.admit(picture(6, false)));
    EXPECT_TRUE(gate.take_intra_wanted());
    EXPECT_FALSE(gate.take_intra_wanted());
    EXPECT_TRUE(gate.admit(picture(9, true)));

    // The viewer could not hand 10 on.
    EXPECT_TRUE(gate.admit(picture(10, false)));
    gate.lost();
    EXPECT_TRUE(gate.take_intra_wanted());
    EXPECT_FALSE(gate.admit(picture(11, false)));
    EXPECT_TRUE(gate.admit(picture(12, true)));

    // Sequence numbers wrap.
    PictureGate wrap;
    EXPECT_TRUE(wrap.admit(picture(0xffffffffu, true)));
    EXPECT_TRUE(wrap.admit(picture(0, false)));
}

}  // namespace
}  // namespace host
