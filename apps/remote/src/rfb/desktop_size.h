#pragma once
// The desktop size pseudo-rectangles a server puts in a FramebufferUpdate, and the client's
// request for a new size.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.h"
#include "rfb/stream.h"

namespace remote {

// The protocol allows 255 screens; no real desktop has more than a handful, and a list this
// short costs nothing to read.
inline constexpr std::size_t kMaxScreens = 64;

struct Screen {
    std::uint32_t id = 0;
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t flags = 0;
    bool operator==(const Screen&) const = default;
};

// A framebuffer size the server announced.
struct DesktopLayout {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // ExtendedDesktopSize only: who caused the change (rfb::desktop_size_reason), the screens,
    // and that the server accepts SetDesktopSize.
    std::uint16_t reason = 0;
    std::vector<Screen> screens;
    bool extended = false;
    bool operator==(const DesktopLayout&) const = default;
};

// One size rectangle: a size to take, or the status of a request of ours the server refused
// (the framebuffer then stays as it is).
struct DesktopSizeChange {
    std::optional<DesktopLayout> layout;
    std::optional<std::uint16_t> refused_status;
};

// The body of a DesktopSize or ExtendedDesktopSize rectangle whose header was x, y, width,
// height. A size of 0 or above kMaxFramebufferPixels fails.
Result<DesktopSizeChange> read_desktop_size(ByteReader& in, std::int32_t encoding, std::uint16_t x, std::uint16_t y,
                                            std::uint16_t width, std::uint16_t height);

// SetDesktopSize for one screen covering the whole desktop; `screen_id` keeps the server's
// screen where it named one.
std::vector<std::uint8_t> encode_set_desktop_size(std::uint16_t width, std::uint16_t height,
                                                  std::uint32_t screen_id = 0);

}  // namespace remote
