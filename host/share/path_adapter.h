#pragma once
// How a sharer keeps its pictures fresh on a slow path. Before each picture it looks at the
// bytes still waiting to leave (its own queue and the socket's): while they pile up it skips
// the picture, so the screen's changes wait to be encoded together, and lowers the encoder's
// bitrate; once the queue stays short it raises the bitrate again. A picture the viewer needs
// to decode at all (intra) is never skipped.
#include <chrono>
#include <cstddef>

namespace host {

struct PathAdapterSettings {
    int max_bitrate = 0;  // bits per second, where it starts
    int min_bitrate = 0;
    std::size_t high_water = 256 * 1024;  // waiting bytes above which pictures are skipped
    std::size_t low_water = 64 * 1024;    // waiting bytes at or below which the path keeps up
    std::chrono::milliseconds lower_every{250};
    std::chrono::milliseconds raise_after{1000};  // of keeping up, before each raise
};

struct PictureAdvice {
    bool encode = true;
    int bitrate = 0;  // for this picture and the ones after it
    bool operator==(const PictureAdvice&) const = default;
};

class PathAdapter {
public:
    using Clock = std::chrono::steady_clock;

    explicit PathAdapter(PathAdapterSettings settings);

    PictureAdvice before_picture(std::size_t waiting_bytes, bool intra, Clock::time_point now);

private:
    PathAdapterSettings settings_;
    int bitrate_;
    Clock::time_point last_lowered_{};
    Clock::time_point keeping_up_since_{};
    bool keeping_up_ = false;
};

}  // namespace host
