/*
 * Steps through UTF-8 text by byte offset. A lead byte's bit pattern sets the most bytes a code
 * point may take, but only continuation bytes that are actually present extend it, so a truncated
 * sequence or a stray byte forms its own one-byte unit. floor_boundary finds its answer by walking
 * forward from offset 0, so it and previous_boundary cost time proportional to `pos`.
 */
#include "host/ui/input/utf8.h"

namespace host::utf8 {
namespace {

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    // Continuation bytes and lead patterns 0xF8–0xFF land here and count as a single byte.
    return 1;
}

}  // namespace

std::size_t next_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    const std::size_t want = sequence_length(static_cast<unsigned char>(text[pos]));
    std::size_t end = pos + 1;
    while (end < text.size() && end < pos + want && is_continuation(text[end])) ++end;
    return end;
}

std::size_t previous_boundary(std::string_view text, std::size_t pos) {
    // Snapping first means a `pos` inside a sequence steps back to the start of the code point
    // that contains it.
    pos = floor_boundary(text, pos);
    if (pos == 0) return 0;
    std::size_t start = pos - 1;
    // Step back over up to three continuation bytes, but only if they belong to a lead that
    // really spans up to `pos`.
    for (std::size_t back = 0; back < 3 && start > 0 && is_continuation(text[start]); ++back) {
        --start;
    }
    // The walk back is trusted only if decoding forward from `start` lands exactly on `pos`. For
    // "é" (C3 A9) with pos 2, start reaches 0 and next_boundary(0) is 2, so the result is 0.
    // Orphan continuation bytes fail this check, and the result falls back one byte.
    if (next_boundary(text, start) == pos) return start;
    return pos - 1;
}

std::size_t floor_boundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    std::size_t at = 0;
    // This always ends because next_boundary moves strictly forward while `at` is below `pos`, and
    // `pos` is already known to be below the size.
    while (true) {
        const std::size_t next = next_boundary(text, at);
        if (next > pos) return at;
        at = next;
    }
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at = next_boundary(text, at)) ++count;
    return count;
}

}  // namespace host::utf8
