#pragma once
// Keyboard and pointer input for a VNC session: the queued event type and the mappings from
// the host's key names, pointer positions and mouse buttons to RFB values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace remote {

struct VncKey {
    bool down = false;
    std::uint32_t keysym = 0;
    bool operator==(const VncKey&) const = default;
};

struct VncPointer {
    std::uint8_t buttons = 0;  // RFB button mask
    std::uint16_t x = 0;       // framebuffer pixels
    std::uint16_t y = 0;
    bool operator==(const VncPointer&) const = default;
};

// The local clipboard's text changed: the server is told, or given it when it asks.
struct VncClipboard {
    std::string text;  // UTF-8
    bool operator==(const VncClipboard&) const = default;
};

// Asks the server to take this desktop size.
struct VncDesktopSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool operator==(const VncDesktopSize&) const = default;
};

using VncInput = std::variant<VncKey, VncPointer, VncClipboard, VncDesktopSize>;

// A key as the desktop session sees it: W3C key value, W3C physical code, typed text.
struct VncKeyInput {
    std::string_view key;
    std::string_view code;
    std::string_view text;
    bool named = false;  // key is a W3C key name ("Enter", "F5", "Shift"), not the character itself
};

// The X11 keysym for a key: modifiers and keypad keys by physical code (left and right differ),
// other named keys by name, characters by code point (Unicode keysyms beyond Latin-1); nothing
// for control characters, invalid UTF-8 and keys without a keysym.
std::optional<std::uint32_t> keysym_for_key(const VncKeyInput& key);

// Shift, Control, Alt, AltGr, Super and the lock keys: the keysyms that change how other keys
// are read rather than typing anything themselves.
bool is_modifier_keysym(std::uint32_t keysym);

enum class MouseButton { Primary, Middle, Secondary, Other };

// 1, 2 and 4 for primary, middle and secondary; 0 (no bit) for any other button.
std::uint8_t rfb_button_bit(MouseButton button);
std::uint8_t apply_button(std::uint8_t mask, MouseButton button, bool pressed);

// Where the desktop image was drawn, in logical coordinates; right and bottom lie outside.
struct DrawnRect {
    double left = 0, top = 0, right = 0, bottom = 0;
};

struct FramebufferPoint {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    bool operator==(const FramebufferPoint&) const = default;
};

// The framebuffer pixel under a pointer inside the drawn rectangle; nothing outside it, for an
// empty rectangle or for a zero-sized framebuffer.
std::optional<FramebufferPoint> map_pointer_to_framebuffer(double px, double py, const DrawnRect& drawn,
                                                           std::uint16_t width, std::uint16_t height);

}  // namespace remote
