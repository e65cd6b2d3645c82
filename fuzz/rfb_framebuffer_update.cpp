// A hostile server's messages after the handshake: FramebufferUpdate with its pseudo-rectangles
// and the other server messages, decoded into a small framebuffer as the worker does, with one
// ZRLE stream running on across the updates. Whatever arrives, what the decoder hands out stays
// within its limits.
#include <cstddef>
#include <cstdint>

#include "core/invariant.h"
#include "rfb/cut_text.h"
#include "rfb/framebuffer_update.h"

namespace {

remote::PixelFormat format_for(std::uint8_t choice) {
    switch (choice) {
        case 1: return {16, 16, true, true, 31, 63, 31, 11, 5, 0};
        case 2: return {8, 8, false, true, 7, 7, 3, 0, 3, 6};
        // Big-endian with the colour in the high bytes: ZRLE's three-byte pixels the other way.
        case 3: return {32, 24, true, true, 255, 255, 255, 24, 16, 8};
        default: return remote::client_pixel_format();
    }
}

void check(const remote::ServerEvent& event, const remote::Framebuffer& fb) {
    using remote::invariant;
    const std::uint64_t area = std::uint64_t{fb.width()} * fb.height();
    invariant(area >= 1 && area <= remote::kMaxFramebufferPixels, "framebuffer within its limit");
    invariant(fb.pixels()->size() == area * 4, "framebuffer holds its pixels");
    if (event.desktop) {
        invariant(event.desktop->width == fb.width() && event.desktop->height == fb.height(), "size applied");
        invariant(event.desktop->screens.size() <= remote::kMaxScreens, "screens within their limit");
    }
    if (event.cursor && !event.cursor->empty()) {
        const auto& c = *event.cursor;
        invariant(c.width <= remote::kMaxCursorSide && c.height <= remote::kMaxCursorSide, "cursor within its limit");
        invariant(c.rgba.size() == std::size_t{c.width} * c.height * 4, "cursor holds its pixels");
        invariant(c.hotspot_x < c.width && c.hotspot_y < c.height, "hotspot inside the cursor");
    }
    // Latin-1 takes at most two UTF-8 bytes a character, a repaired byte three.
    if (event.cut_text) invariant(event.cut_text->size() <= 2 * remote::kMaxCutTextBytes, "cut text bounded");
    if (event.clipboard) {
        invariant(event.clipboard->max_sizes.size() <= 16, "one size per format bit");
        if (event.clipboard->text)
            invariant(event.clipboard->text->size() <= 3 * remote::kMaxCutTextBytes, "clipboard text bounded");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes choose the framebuffer size (1..64 each way) and, with the top bits
    // of the first, the pixel format; the rest is the stream.
    if (size < 2) return 0;
    const auto width = static_cast<std::uint16_t>(1 + data[0] % 64);
    const auto height = static_cast<std::uint16_t>(1 + data[1] % 64);
    remote::Framebuffer fb(width, height);
    remote::DecodeScratch scratch;
    remote::MemoryReader in({data + 2, size - 2});
    const remote::PixelFormat format = format_for(static_cast<std::uint8_t>(data[0] >> 6));
    for (int messages = 0; messages < 64; ++messages) {
        auto type = in.read_u8();
        if (!type) break;
        auto event = remote::read_server_message(in, *type, fb, format, scratch);
        if (!event) break;
        check(*event, fb);
    }
    return 0;
}
