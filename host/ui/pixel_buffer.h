#pragma once
// An image the scene draws by reference: producers publish a finished buffer behind a
// shared_ptr and never touch it again, so drawing needs no copy and no lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace host {

enum class PixelFormat {
    Rgba8888,  // bytes R, G, B, A
    Bgrx8888,  // bytes B, G, R, unused (a little-endian 0xXXRRGGBB word)
};

struct PixelBuffer {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;  // bytes per row, at least 4 * width
    PixelFormat format = PixelFormat::Rgba8888;
    // Which image this is (for example one session's framebuffer) and which version of it;
    // a new frame gets a new generation so caches and tests can tell frames apart.
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    // stride * height bytes. Bgrx8888 producers write 0xFF in the unused byte.
    std::vector<std::uint8_t> bytes;

    // True when the sizes agree with each other and with the bytes held.
    bool consistent() const {
        return width > 0 && height > 0 && stride >= static_cast<std::size_t>(width) * 4 &&
               bytes.size() >= stride * static_cast<std::size_t>(height);
    }
};

using SharedPixels = std::shared_ptr<const PixelBuffer>;

}  // namespace host
