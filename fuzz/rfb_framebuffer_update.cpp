// A hostile server's messages after the handshake: FramebufferUpdate and the other server
// messages decoded into a small framebuffer, as the worker does.
#include <cstddef>
#include <cstdint>

#include "rfb/framebuffer_update.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first two bytes choose the framebuffer size (1..64 each way), the rest is the stream.
    if (size < 2) return 0;
    const auto width = static_cast<std::uint16_t>(1 + data[0] % 64);
    const auto height = static_cast<std::uint16_t>(1 + data[1] % 64);
    remote::Framebuffer fb(width, height);
    remote::DecodeScratch scratch;
    remote::MemoryReader in({data + 2, size - 2});
    const remote::PixelFormat format = remote::client_pixel_format();
    for (int messages = 0; messages < 64; ++messages) {
        auto type = in.read_u8();
        if (!type) break;
        auto message = remote::read_server_message(in, *type, fb, format, scratch);
        if (!message) break;
    }
    return 0;
}
