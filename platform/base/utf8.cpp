/*
 * Decodes, validates, encodes and repairs UTF-8. decode_utf8_at is the single decoding step;
 * valid_utf8, decode_utf8 and to_valid_utf8 each walk the text with it, advancing by the step
 * length. That length is also the length of an ill-formed part, so the three agree on where bad
 * input ends. append_utf8 encodes one code point.
 */
#include "platform/base/utf8.h"

#include <cstdint>

namespace base {

bool valid_code_point(char32_t c) {
    // Surrogates U+D800–U+DFFF are not scalar values, so they are rejected along with anything
    // above U+10FFFF.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// The range the second byte must fall in after a lead byte; the ranges shut out overlong
// forms, surrogates and values above U+10FFFF, so the ill-formed part ends where they begin.
Utf8Step decode_utf8_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, and bytes from F5 up would exceed
    // U+10FFFF; both fall to the one-byte ill-formed case below.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {std::nullopt, 1};
    }
    // The mask keeps only the payload bits of the lead byte: 5, 4 or 3 bits for a 2-, 3- or 4-byte
    // sequence.
    char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < length; ++k) {
        // Text ending inside a sequence gives the bytes seen so far as the ill-formed part:
        // "\xE2\x82" at the end returns length 2.
        if (at + k >= text.size()) return {std::nullopt, k};
        const std::uint8_t next = byte(at + k);
        const bool fits = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
        // Returning k leaves the offending byte unconsumed, so the next step starts on it: "\xE2A"
        // gives length 1, then 'A'.
        if (!fits) return {std::nullopt, k};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

bool valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step d = decode_utf8_at(text, at);
        if (!d.code_point) return false;
        at += d.length;
    }
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    // A code point never needs fewer than one byte, so the byte count bounds the output size.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step d = decode_utf8_at(text, at);
        if (!d.code_point) return std::nullopt;
        out.push_back(*d.code_point);
        at += d.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // Invalid values are replaced before encoding, so a surrogate or an out-of-range value never
    // produces ill-formed bytes.
    if (!valid_code_point(c)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step d = decode_utf8_at(text, at);
        if (d.code_point) {
            out.append(text.substr(at, d.length));
        } else {
            // Each ill-formed part becomes one U+FFFD: "\xE2\x82A" turns into U+FFFD followed by
            // 'A'.
            out += "\xEF\xBF\xBD";
        }
        at += d.length;
    }
    return out;
}

}  // namespace base
