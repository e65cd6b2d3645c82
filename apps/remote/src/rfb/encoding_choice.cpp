#include "rfb/encoding_choice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "rfb/protocol_numbers.h"

namespace remote {

EncodingRequest default_request(EncodingPlan plan) {
    // Quality 6 is what vncviewer settles at on a 20 Mbit/s link: the same pictures from the server.
    if (plan == EncodingPlan::TightJpeg) return EncodingRequest{plan, 6, 6};
    return EncodingRequest{plan};
}

std::vector<std::int32_t> encodings_for(const EncodingRequest& request) {
    namespace e = rfb::encoding;
    std::vector<std::int32_t> list;
    if (request.plan == EncodingPlan::Lossless) {
        list = {e::kZrle, e::kTight};
    } else {
        list = {e::kTight, e::kZrle};
    }
    list.insert(list.end(), {e::kHextile, e::kRaw, e::kCopyRect, e::kRre});
    list.push_back(e::kCompressLevel0 + request.compression_level);
    if (request.plan == EncodingPlan::TightJpeg) list.push_back(e::kQualityLevel0 + request.quality_level);
    // With the cursor shape the client draws the pointer where it is, without the round trip.
    list.insert(list.end(), {e::kDesktopSize, e::kExtendedDesktopSize, e::kCursor, e::kLastRect, e::kExtendedClipboard,
                             e::kFence, e::kContinuousUpdates});
    return list;
}

std::optional<double> EncodingChooser::rate() const {
    if (measured_ < kMeasuredUpdates) return std::nullopt;
    std::array<double, kMeasuredUpdates> rates{};
    for (std::size_t i = 0; i < kMeasuredUpdates; ++i) {
        const double seconds = std::chrono::duration<double>(waited_[i]).count();
        rates[i] = seconds > 0 ? static_cast<double>(bytes_[i]) / seconds : std::numeric_limits<double>::infinity();
    }
    // The middle of the rates, so that one update held up elsewhere does not decide.
    std::sort(rates.begin(), rates.end());
    const double low = rates[kMeasuredUpdates / 2 - 1], high = rates[kMeasuredUpdates / 2];
    return std::isinf(high) ? high : (low + high) / 2;
}

std::optional<EncodingPlan> EncodingChooser::observe(std::uint64_t bytes, std::chrono::nanoseconds waited) {
    if (bytes < kMinMeasuredUpdateBytes) return std::nullopt;
    bytes_[measured_ % kMeasuredUpdates] = bytes;
    waited_[measured_ % kMeasuredUpdates] = std::max(waited, std::chrono::nanoseconds{0});
    ++measured_;
    const auto now = rate();
    if (!now) return std::nullopt;
    EncodingPlan next = plan_;
    if (plan_ == EncodingPlan::Lossless && *now < kSlowLinkBytesPerSecond) next = EncodingPlan::TightJpeg;
    if (plan_ == EncodingPlan::TightJpeg && *now > kFastLinkBytesPerSecond) next = EncodingPlan::Lossless;
    if (next == plan_) return std::nullopt;
    // The new encoding changes what an update weighs: measure it afresh.
    plan_ = next;
    measured_ = 0;
    return next;
}

}  // namespace remote
