// A hostile server's Tight rectangles, one after another through the same four zlib streams,
// in a pixel format and framebuffer size the first bytes choose. Rectangles may reach past the
// framebuffer. A rectangle that fails leaves every later one refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/invariant.h"
#include "rfb/tight.h"

namespace {

remote::PixelFormat format_for(std::uint8_t choice) {
    switch (choice % 5) {
        case 1: return {16, 16, false, true, 31, 63, 31, 11, 5, 0};
        case 2: return {8, 8, false, true, 7, 7, 3, 0, 3, 6};
        // Three-byte pixels too, whatever the byte order.
        case 3: return {32, 24, true, true, 255, 255, 255, 24, 16, 8};
        // Four-byte pixels.
        case 4: return {32, 32, false, true, 255, 255, 255, 16, 8, 0};
        default: return remote::client_pixel_format();
    }
}

// A side from one byte: mostly small, now and then past the framebuffer or the row limit.
std::uint16_t side(std::uint8_t b) {
    if (b == 255) return remote::kMaxTightBasicWidth + 1;
    if (b >= 250) return static_cast<std::uint16_t>(300 + (b - 250) * 200);
    return static_cast<std::uint16_t>(b % 96);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Format, framebuffer width and height; then each rectangle is x, y, width, height (a byte
    // each) and its body.
    if (size < 3) return 0;
    const remote::PixelFormat format = format_for(data[0]);
    remote::Framebuffer fb(static_cast<std::uint16_t>(1 + data[1] % 64), static_cast<std::uint16_t>(1 + data[2] % 64));
    fb.make_unique();
    remote::TightState state;
    remote::MemoryReader in({data + 3, size - 3});
    bool failed = false;
    for (int rectangles = 0; rectangles < 64; ++rectangles) {
        std::uint8_t head[4];
        if (!in.read_exact(head)) break;
        auto form = remote::read_tight(in, fb, format, head[0], head[1], side(head[2]), side(head[3]), state);
        if (failed) {
            remote::invariant(!form, "a failed stream refuses what follows");
            remote::invariant(form.error().find("earlier error") != std::string::npos, "refused for the earlier error");
            break;
        }
        failed = !form;
    }
    remote::invariant(fb.pixels()->size() == std::size_t{fb.width()} * fb.height() * 4, "framebuffer keeps its size");
    return 0;
}
