#include "rfb/utf8_text.h"

namespace remote {

namespace {

// Length of the valid sequence starting at s[i], or 0 with `consumed` set to the length of the
// maximal invalid subpart to replace.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp, std::size_t& consumed) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    consumed = 1;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0Fu;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07u;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        unsigned char b = byte(i + k);
        if (b < lo || b > hi) return 0;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3Fu);
        consumed = k + 1;
    }
    return len;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        std::size_t consumed = 0;
        std::size_t n = decode_one(bytes, i, cp, consumed);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += consumed;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trim_trailing_unicode_space(std::string_view text) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        std::size_t consumed = 0;
        std::size_t n = decode_one(text, i, cp, consumed);
        if (n == 0) {
            n = consumed;
            cp = 0xFFFD;
        }
        i += n;
        if (!is_white_space(cp)) keep = i;
    }
    return text.substr(0, keep);
}

std::optional<char32_t> first_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    char32_t cp = 0;
    std::size_t consumed = 0;
    if (decode_one(text, 0, cp, consumed) == 0) return std::nullopt;
    return cp;
}

}  // namespace remote
