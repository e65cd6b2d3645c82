/*
 * Text helpers over base::decode_utf8_at. Trimming walks code points forward and remembers where
 * the last non-space one ended; the first code point is decoded on its own.
 */
#include "rfb/utf8_text.h"

namespace remote {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_trailing_unicode_space(std::string_view text) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Step step = base::decode_utf8_at(text, i);
        i += step.length;
        // A step that does not decode counts as U+FFFD, which is not space, so it is kept.
        if (!is_white_space(step.code_point.value_or(0xFFFD))) keep = i;
    }
    return text.substr(0, keep);
}

std::optional<char32_t> first_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return base::decode_utf8_at(text, 0).code_point;
}

}  // namespace remote
