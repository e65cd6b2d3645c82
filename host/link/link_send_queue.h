#pragma once
// What one end of a route sends next, when its transport can take more: control messages and
// input first, in order, then the newest picture. Pictures never pile up: one that finds an
// older picture still waiting replaces it. A picture after such a gap decodes only from a
// picture that was dropped, so until the next intra picture arrives the queue drops the rest
// and asks its owner, once per gap, to encode one.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "host/link/link_messages.h"

namespace host {

class LinkSendQueue {
public:
    // Anything but a picture.
    void push(const LinkMessage& message);
    void push_picture(PictureMessage picture);

    // The next frame to write, encoded, or nothing.
    std::optional<std::vector<std::uint8_t>> pop();

    // True once after pictures were dropped: the encoder should make the next picture intra.
    bool take_intra_wanted();

    bool empty() const { return urgent_.empty() && !picture_; }
    bool picture_waiting() const { return picture_.has_value(); }
    std::uint64_t dropped_pictures() const { return dropped_; }

private:
    std::deque<std::vector<std::uint8_t>> urgent_;
    std::optional<PictureMessage> picture_;
    bool in_gap_ = false;
    bool intra_wanted_ = false;
    std::uint64_t dropped_ = 0;
};

}  // namespace host
