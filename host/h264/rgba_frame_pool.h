#pragma once
// Pixel buffers of one picture size, reused from picture to picture. A decoder takes a buffer
// for each picture; the picture's holders (the decode thread, the mailbox, the view on the UI
// thread) pass it on and the last one to let go returns it here, so a stream stops allocating
// and faulting in a fresh buffer per picture. A buffer is only ever handed out again after
// every holder let go of it. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/h264/rgba_frame.h"

namespace host {

class RgbaFramePool : public std::enable_shared_from_this<RgbaFramePool> {
public:
    // Keeps at most `idle_limit` returned buffers; more are freed.
    static std::shared_ptr<RgbaFramePool> create(std::size_t idle_limit = 4);

    // `bytes` of uninitialised pixels: a returned buffer of that size, else a new one. Asking
    // for another size frees the idle buffers of the old one.
    RgbaPixels take(std::size_t bytes);

    std::size_t idle() const;

private:
    friend struct RgbaPixelsRelease;
    explicit RgbaFramePool(std::size_t idle_limit) : idle_limit_(idle_limit) {}
    void give_back(std::uint8_t* pixels, std::size_t bytes);

    const std::size_t idle_limit_;
    mutable std::mutex mutex_;
    std::size_t bytes_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> idle_;
};

}  // namespace host
