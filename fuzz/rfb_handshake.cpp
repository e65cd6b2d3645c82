// A hostile server's side of the RFB handshake: whatever it sends, the client ends with a
// ServerInit or an error, within the name and framebuffer limits.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/invariant.h"
#include "rfb/handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the password and how the bytes arrive: whole or in small pieces.
    if (size == 0) return 0;
    const std::uint8_t mode = data[0];
    std::optional<std::string> password;
    if (mode & 1) password = std::string("pw");
    std::vector<std::size_t> pieces;
    if (mode & 2) pieces = {1, 2, 3, 1};
    remote::MemoryReader in({data + 1, size - 1}, pieces);
    remote::MemoryWriter out;
    auto init = remote::rfb_handshake(in, out, password);
    if (init.ok()) {
        const std::uint64_t area = std::uint64_t{init->width} * init->height;
        remote::invariant(area >= 1 && area <= remote::kMaxFramebufferPixels, "accepted area within limit");
        remote::invariant(init->name.size() <= 3 * remote::kMaxDesktopNameBytes, "accepted name within limit");
    }
    return 0;
}
