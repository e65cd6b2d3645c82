#pragma once
// Builds server-side RFB byte sequences for tests and fuzz seeds.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace rfbtest {

class Wire {
public:
    Wire& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Wire& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
    Wire& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
    Wire& s32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    Wire& text(std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Wire& raw(const std::vector<std::uint8_t>& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
    Wire& fill(std::size_t n, std::uint8_t v) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    // A client-format pixel (B, G, R, X on the wire) from R, G, B.
    Wire& pixel(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return u8(b).u8(g).u8(r).u8(0); }
    Wire& rect(std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::int32_t encoding) {
        return u16(x).u16(y).u16(w).u16(h).s32(encoding);
    }
    // FramebufferUpdate header without its type byte.
    Wire& update(std::uint16_t rectangles) { return u8(0).u16(rectangles); }
    // ServerInit with a 32-bit true-colour format and the given name.
    Wire& server_init(std::uint16_t w, std::uint16_t h, std::string_view name) {
        u16(w).u16(h).u8(32).u8(24).u8(0).u8(1).u16(255).u16(255).u16(255).u8(16).u8(8).u8(0).fill(3, 0);
        return u32(static_cast<std::uint32_t>(name.size())).text(name);
    }

    std::vector<std::uint8_t> bytes;
};

// Packed R, G, B, 255 as Framebuffer::pixel_at returns it.
constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | 0xFF000000u;
}

}  // namespace rfbtest
