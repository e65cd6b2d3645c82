#pragma once
// The viewer's side of picture back-pressure: pictures reach the decoder only while each one
// follows the one before it. When a picture is lost (the sharer skipped some, or the viewer
// could not hand one on), later pictures wait for an intra picture, and the gap asks the sharer
// for one, once.
#include <cstdint>
#include <optional>

#include "host/link/link_messages.h"

namespace host {

class PictureGate {
public:
    // Whether this picture may go to the decoder.
    bool admit(const PictureMessage& picture);
    // The picture admitted last never reached the decoder.
    void lost();
    // True once after a gap began: time to send an IntraRequest.
    bool take_intra_wanted();

private:
    void open_gap();

    std::optional<std::uint32_t> last_sequence_;
    bool in_gap_ = true;  // nothing decodes before the first intra picture
    bool asked_ = false;  // for the current gap
    bool intra_wanted_ = false;
};

}  // namespace host
