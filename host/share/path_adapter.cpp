/*
 * Applies the skip-and-bitrate rule over three bands of waiting bytes: above high_water, between
 * the two marks, and at or below low_water.
 */
#include "host/share/path_adapter.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Each lowering keeps 70% of the bitrate and each raise adds 25%. From 4000000, one lowering gives
// 2800000, and a raise from there gives 3500000.
constexpr double kLower = 0.7;
constexpr double kRaise = 1.25;

}  // namespace

PathAdapter::PathAdapter(PathAdapterSettings settings) : settings_(settings), bitrate_(settings.max_bitrate) {}

PictureAdvice PathAdapter::before_picture(std::size_t waiting_bytes, bool intra, Clock::time_point now) {
    if (waiting_bytes > settings_.high_water) {
        keeping_up_ = false;
        // The zero time point means the bitrate was never lowered, so the first overload lowers at
        // once; later ones wait lower_every.
        if (last_lowered_ == Clock::time_point{} || now - last_lowered_ >= settings_.lower_every) {
            bitrate_ = std::max(settings_.min_bitrate, static_cast<int>(std::lround(bitrate_ * kLower)));
            last_lowered_ = now;
        }
        return PictureAdvice{intra, bitrate_};
    }
    if (waiting_bytes > settings_.low_water) {
        keeping_up_ = false;
    } else if (!keeping_up_) {
        keeping_up_ = true;
        // Timing of keeping up starts here. A raise needs raise_after of uninterrupted keeping up,
        // and each raise restarts that wait.
        keeping_up_since_ = now;
    } else if (now - keeping_up_since_ >= settings_.raise_after) {
        bitrate_ = std::min(settings_.max_bitrate, static_cast<int>(std::lround(bitrate_ * kRaise)));
        keeping_up_since_ = now;
    }
    return PictureAdvice{true, bitrate_};
}

}  // namespace host
