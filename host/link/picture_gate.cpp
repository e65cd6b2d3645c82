/*
 * A break in the sequence numbers opens a gap, and only an intra picture closes it and re-arms the
 * request. Each gap sets intra_wanted_ at most once.
 */
#include "host/link/picture_gate.h"

#include <utility>

namespace host {

void PictureGate::open_gap() {
    in_gap_ = true;
    if (!asked_) intra_wanted_ = asked_ = true;
}

bool PictureGate::admit(const PictureMessage& picture) {
    // After picture 7, a predicted picture 9 does not follow, so it opens a gap. The very first
    // picture never follows.
    const bool follows = last_sequence_ && picture.sequence == *last_sequence_ + 1;
    last_sequence_ = picture.sequence;
    if (picture.intra) {
        in_gap_ = asked_ = false;
        return true;
    }
    if (!follows) open_gap();
    return !in_gap_;
}

void PictureGate::lost() {
    open_gap();
}

bool PictureGate::take_intra_wanted() {
    return std::exchange(intra_wanted_, false);
}

}  // namespace host
