/*
 * Walks the name one UTF-8 sequence at a time. Each well-formed, allowed code point is copied as
 * its original bytes, and everything else becomes a fixed replacement sequence, so the result is
 * well-formed UTF-8 whatever the input.
 */
#include "host/link/peer_name.h"

#include <cstdint>

namespace host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The code point starting at `text[at]` and its length, or a length of 0 when malformed.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t cp = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, least = 0x10000;
    } else {
        return {0, 0};
    }
    // A sequence cut off by the end of the text is malformed; for example, lead byte 0xE2 with
    // only one byte after it.
    if (at + length > text.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    // Rejects overlong forms, such as 0xC0 0x80, which decodes to 0 below the two-byte minimum of
    // 0x80. Values above 0x10FFFF and surrogates are rejected too.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
    return {cp, length};
}

bool unsafe(char32_t cp) {
    // Rejects C0 controls, DEL and C1 controls, the two directional marks, the embedding and
    // override characters, and the isolate characters.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

}  // namespace

std::string printable_peer_name(std::string_view raw) {
    std::string shown;
    shown.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        const auto [cp, length] = decode(raw, at);
        if (length == 0 || unsafe(cp)) {
            shown += kReplacement;
            // A malformed sequence skips only its first byte, so the next byte gets its own chance
            // to start a character. A valid but unsafe sequence is replaced whole.
            at += length == 0 ? 1 : length;
        } else {
            shown += raw.substr(at, length);
            at += length;
        }
    }
    return shown;
}

}  // namespace host
