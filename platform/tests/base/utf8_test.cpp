#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf8.h"

namespace {

// Each case: the bytes, whether they are well-formed, and their repair (one U+FFFD for each
// maximal ill-formed subpart, as every reader of outside text in the program repairs it).
TEST(Utf8, StrictnessAndRepairAgree) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    const Case cases[] = {
        {"", true, ""},
        {"caf\xc3\xa9 \xf0\x9f\x99\x82", true, "caf\xc3\xa9 \xf0\x9f\x99\x82"},
        {std::string("a\0b", 3), true, std::string("a\0b", 3)},
        {"\xef\xbf\xbf", true, "\xef\xbf\xbf"},          // U+FFFF is a code point
        {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},  // U+10FFFF, the last
        {"\xff", false, r},
        {"\xf8\x80\x80", false, r + r + r},          // no lead byte above F4
        {"\xc0\xaf", false, r + r},                  // overlong: C0 is never a lead
        {"\xe0\x80\xaf", false, r + r + r},          // overlong three-byte form
        {"\xed\xa0\x80", false, r + r + r},          // a surrogate
        {"\xf4\x90\x80\x80", false, r + r + r + r},  // above U+10FFFF
        {"\xe1\x80\x41", false, r + "A"},            // truncated, then ASCII
        {"a\xe2\x82", false, "a" + r},               // truncated at the end
        {"\xf0\x9f\x99", false, r},
        {"\x80", false, r},  // a lone continuation byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base::valid_utf8(c.bytes), c.valid) << c.repaired;
        EXPECT_EQ(base::decode_utf8(c.bytes).has_value(), c.valid);
        EXPECT_EQ(base::to_valid_utf8(c.bytes), c.repaired);
        EXPECT_TRUE(base::valid_utf8(base::to_valid_utf8(c.bytes)));
    }
}

TEST(Utf8, EncodesEveryCodePointAndReplacesWhatIsNone) {
    for (char32_t c : {U'\0', U'A', U'\u00e9', U'\u20ac', U'\U0001F642', U'\U0010FFFF'}) {
        std::string out;
        base::append_utf8(out, c);
        ASSERT_EQ(base::decode_utf8(out), std::u32string(1, c));
    }
    for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
        std::string out;
        base::append_utf8(out, c);
        EXPECT_EQ(out, "\xEF\xBF\xBD");
    }
}

}  // namespace
