#pragma once
// Which encodings the client asks for. On a fast link lossless ZRLE with little zlib effort
// costs the least time; on a slow one Tight's JPEG at a medium quality saves the bytes that
// take the time. The worker measures the server's delivery rate and lets this rule choose,
// with a gap between the two thresholds so that a link near one does not flap.
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace remote {

enum class EncodingPlan {
    Lossless,       // ZRLE first
    TightLossless,  // Tight first, never JPEG
    TightJpeg,      // Tight first with JPEG
};

struct EncodingRequest {
    EncodingPlan plan = EncodingPlan::Lossless;
    // 0 to 9. Below 2 the server's zlib finds so few repeats that scrolling text costs eight
    // times the bytes; 2 still takes it little effort.
    int compression_level = 2;
    int quality_level = 5;  // 0 to 9, only with JPEG
    bool operator==(const EncodingRequest&) const = default;
};

// What each plan asks for when chosen by the measured rate.
EncodingRequest default_request(EncodingPlan plan);

// SetEncodings' list: the pixel encodings in order of preference, then the levels and the
// pseudo-encodings the client understands.
std::vector<std::int32_t> encodings_for(const EncodingRequest& request);

// Below this rate a lossless link switches to JPEG (32 Mbit/s), above the other back (96 Mbit/s).
// A 20 Mbit/s link carries a changing 640x360 area losslessly about three times a second, and
// as JPEG about ten.
inline constexpr double kSlowLinkBytesPerSecond = 4e6;
inline constexpr double kFastLinkBytesPerSecond = 12e6;
// Smaller updates say more about the server's latency than about the link.
inline constexpr std::uint64_t kMinMeasuredUpdateBytes = 32 * 1024;
// The rate is the median of this many measured updates, taken only once there are that many.
inline constexpr std::size_t kMeasuredUpdates = 4;

class EncodingChooser {
public:
    EncodingPlan plan() const { return plan_; }
    // One update's bytes and the time spent waiting for them; the new plan when it changes.
    std::optional<EncodingPlan> observe(std::uint64_t bytes, std::chrono::nanoseconds waited);
    // Bytes a second, the median over the last updates measured since the last change;
    // nothing before there are enough of them.
    std::optional<double> rate() const;

private:
    EncodingPlan plan_ = EncodingPlan::Lossless;
    std::uint64_t bytes_[kMeasuredUpdates] = {};
    std::chrono::nanoseconds waited_[kMeasuredUpdates] = {};
    std::size_t measured_ = 0;
};

}  // namespace remote
