#pragma once
// An image the scene draws by reference: producers publish a finished buffer behind a
// shared_ptr and never touch it again, so drawing needs no copy and no lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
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
    // At least stride * height bytes, held by reference so a producer's own buffer (a
    // framebuffer, a decoded picture) is drawn in place. Bgrx8888 producers write 0xFF in the
    // unused byte.
    std::shared_ptr<const std::uint8_t[]> bytes;
    std::size_t byte_count = 0;

    std::span<const std::uint8_t> data() const {
        return bytes ? std::span<const std::uint8_t>(bytes.get(), byte_count) : std::span<const std::uint8_t>();
    }
    // Refers to `owner`'s bytes without copying them; `owner` stays alive as long as they do.
    void share_bytes(std::shared_ptr<const std::vector<std::uint8_t>> owner) {
        byte_count = owner ? owner->size() : 0;
        const std::uint8_t* first = owner ? owner->data() : nullptr;
        bytes = std::shared_ptr<const std::uint8_t[]>(std::move(owner), first);
    }
    void own_bytes(std::vector<std::uint8_t> owned) {
        share_bytes(std::make_shared<const std::vector<std::uint8_t>>(std::move(owned)));
    }

    // True when the sizes agree with each other and with the bytes held.
    bool consistent() const {
        return width > 0 && height > 0 && stride >= static_cast<std::size_t>(width) * 4 && bytes &&
               byte_count >= stride * static_cast<std::size_t>(height);
    }
};

using SharedPixels = std::shared_ptr<const PixelBuffer>;

}  // namespace host
