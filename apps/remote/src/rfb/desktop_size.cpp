/*
 * Parses the body of a DesktopSize or ExtendedDesktopSize rectangle into either a layout to take
 * or a refused request, and builds the client's SetDesktopSize message. read_desktop_size reads a
 * screen list only for the extended encoding. It then checks the area against
 * kMaxFramebufferPixels, the limit the Framebuffer constructor and resize enforce, so a layout it
 * returns can size a framebuffer without breaking that invariant.
 */
#include "rfb/desktop_size.h"

#include <array>
#include <string>

#include "rfb/framebuffer.h"
#include "rfb/protocol_numbers.h"

namespace remote {

namespace {

// Each screen on the wire is an id (4 bytes), x, y, width and height (2 each), and flags (4).
constexpr std::size_t kScreenWireBytes = 16;

Result<std::vector<Screen>> read_screens(ByteReader& in) {
    std::array<std::uint8_t, 4> head{};
    if (auto s = in.read_exact(head); !s) return std::move(s).take_error();
    // Only the first byte of the head counts screens; the other three are read and ignored.
    const std::size_t count = head[0];
    if (count > kMaxScreens)
        return fail("RFB desktop has " + std::to_string(count) + " screens, more than the " +
                    std::to_string(kMaxScreens) + " the client takes");
    // Allocated only after the count is bounded by kMaxScreens.
    std::vector<Screen> screens(count);
    for (Screen& screen : screens) {
        std::array<std::uint8_t, kScreenWireBytes> wire{};
        if (auto s = in.read_exact(wire); !s) return std::move(s).take_error();
        screen = {load_be32(&wire[0]), load_be16(&wire[4]),  load_be16(&wire[6]),
                  load_be16(&wire[8]), load_be16(&wire[10]), load_be32(&wire[12])};
    }
    return screens;
}

}  // namespace

Result<DesktopSizeChange> read_desktop_size(ByteReader& in, std::int32_t encoding, std::uint16_t x, std::uint16_t y,
                                            std::uint16_t width, std::uint16_t height) {
    DesktopLayout layout;
    layout.width = width;
    layout.height = height;
    if (encoding == rfb::encoding::kExtendedDesktopSize) {
        auto screens = read_screens(in);
        if (!screens) return std::move(screens).take_error();
        // A refusal's other fields are undefined: only the status means anything.
        if (x == rfb::desktop_size_reason::kThisClient && y != 0) return DesktopSizeChange{std::nullopt, y};
        // For an accepted change the header's x is the reason; y is not kept.
        layout.reason = x;
        layout.screens = std::move(screens).value();
        layout.extended = true;
    }
    // Widened before multiplying: 65535 * 65535 = 4294836225 does not fit in an int.
    const std::uint64_t area = std::uint64_t{width} * height;
    if (area == 0 || area > kMaxFramebufferPixels)
        return fail("the VNC server's new desktop size " + std::to_string(width) + "x" + std::to_string(height) +
                    " is empty or above the 16 megapixel limit");
    return DesktopSizeChange{std::move(layout), std::nullopt};
}

// 8 bytes (type, padding, width, height, a count of 1, padding), then one 16-byte screen at 0,0
// covering the whole desktop: 24 bytes in all.
std::vector<std::uint8_t> encode_set_desktop_size(std::uint16_t width, std::uint16_t height, std::uint32_t screen_id) {
    std::vector<std::uint8_t> out{rfb::client_message::kSetDesktopSize, 0};
    store_be16(out, width);
    store_be16(out, height);
    out.push_back(1);  // screens
    out.push_back(0);
    store_be32(out, screen_id);
    store_be16(out, 0);
    store_be16(out, 0);
    store_be16(out, width);
    store_be16(out, height);
    store_be32(out, 0);  // flags
    return out;
}

}  // namespace remote
