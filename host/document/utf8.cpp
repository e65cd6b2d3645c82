/*
 * Validates and converts UTF-8 through one decoder, next_code_point, which both valid_utf8 and
 * decode_utf8 loop over until the input is used up; append_utf8 encodes the other way.
 */
#include "host/document/utf8.h"

#include <cstdint>

namespace host {

// Excludes the surrogate range and anything above the last Unicode code point.
bool valid_code_point(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

namespace {

// Decodes one code point at text[i]; advances i. False on malformed input.
bool next_code_point(std::string_view text, std::size_t& i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        ++i;
        return true;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, minimum = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and bytes 0xF8 and above cannot start a sequence.
        return false;
    }
    // A sequence cut off by the end of the input is malformed.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // minimum rejects overlong forms: C0 80 decodes to 0, below 0x80, so it fails. Leads F5 to F7
    // pass the pattern but give values above 0x10FFFF and fail here.
    if (c < minimum || !valid_code_point(c)) return false;
    out = c;
    i += length;
    return true;
}

}  // namespace

bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    char32_t c = 0;
    while (i < text.size()) {
        if (!next_code_point(text, i, c)) return false;
    }
    return true;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count bounds the result.
    out.reserve(text.size());
    std::size_t i = 0;
    char32_t c = 0;
    while (i < text.size()) {
        if (!next_code_point(text, i, c)) return std::nullopt;
        out.push_back(c);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    // For example U+00E9 takes the two-byte branch: 0xC0|3 gives 0xC3, then 0x80|0x29 gives 0xA9.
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

}  // namespace host
