#include "doc/unicode_text.h"
#include "platform/base/utf8.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace remote {
namespace {

// ICU's macros take 32-bit offsets; decoding through a window of at most one character keeps
// every offset small whatever the length of the text.
constexpr std::size_t kMaxSequence = 4;

// The code point starting at `at` (negative when ill-formed) and its length in bytes.
UChar32 next_code_point(std::string_view text, std::size_t at, std::size_t& length) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + at);
    const auto window = static_cast<std::int32_t>(std::min(kMaxSequence, text.size() - at));
    std::int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, window, c);
    length = static_cast<std::size_t>(i);
    return c;
}

// The code point ending at `end`, not reaching before `floor`, and where it starts.
UChar32 previous_code_point(std::string_view text, std::size_t floor, std::size_t end, std::size_t& start) {
    const std::size_t window_start = std::max(floor, end >= kMaxSequence ? end - kMaxSequence : 0);
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data() + window_start);
    auto i = static_cast<std::int32_t>(end - window_start);
    UChar32 c;
    U8_PREV(s, 0, i, c);
    start = window_start + static_cast<std::size_t>(i);
    return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        UChar32 c = next_code_point(text, begin, length);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = 0;
        UChar32 c = previous_code_point(text, begin, end, start);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower_case(std::string_view text) {
    const std::string valid = base::to_valid_utf8(text);
    // Lower-casing never needs more than three times the bytes (U+0130 grows from 2 to 3).
    if (valid.size() > static_cast<std::size_t>(INT32_MAX / 3)) return valid;
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) return valid;
    std::string out(valid.size() * 3 + 1, '\0');
    const std::int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<std::int32_t>(out.size()),
                                                     valid.data(), static_cast<std::int32_t>(valid.size()), &status);
    ucasemap_close(map);
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace remote
