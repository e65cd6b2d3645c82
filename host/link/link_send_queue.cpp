/*
 * Keeps encoded control frames in arrival order and at most one unencoded picture. pop drains
 * every control frame before it encodes the picture, so a picture that gets replaced is never
 * encoded. push_picture keeps a gap flag so that predicted pictures after a replacement are
 * counted as dropped until an intra picture clears it.
 */
#include "host/link/link_send_queue.h"

#include <utility>

namespace host {

void LinkSendQueue::push(const LinkMessage& message) {
    urgent_.push_back(encode_link_message(message));
}

void LinkSendQueue::push_picture(PictureMessage picture) {
    // An intra picture always takes the slot and ends any gap, because it decodes on its own. Any
    // waiting picture it displaces is still counted as dropped.
    if (picture.intra) {
        if (picture_) ++dropped_;
        in_gap_ = false;
        picture_ = std::move(picture);
        return;
    }
    if (picture_) {
        // The waiting picture goes, and with it everything until the next intra picture.
        ++dropped_;
        picture_.reset();
        in_gap_ = true;
        intra_wanted_ = true;
    }
    if (in_gap_) {
        ++dropped_;
        return;
    }
    picture_ = std::move(picture);
}

std::optional<std::vector<std::uint8_t>> LinkSendQueue::pop() {
    if (!urgent_.empty()) {
        auto frame = std::move(urgent_.front());
        urgent_.pop_front();
        return frame;
    }
    if (!picture_) return std::nullopt;
    auto frame = encode_link_message(*picture_);
    picture_.reset();
    return frame;
}

bool LinkSendQueue::take_intra_wanted() {
    return std::exchange(intra_wanted_, false);
}

}  // namespace host
