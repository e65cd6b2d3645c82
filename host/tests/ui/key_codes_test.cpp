/*
 * Checks two input helpers. One is the table from X11 keycodes to W3C physical key codes, where
 * keycodes outside it give "Unidentified". The other is UTF-8 stepping by code point over
 * well-formed and broken byte strings.
 */
#include "host/ui/input/key_codes.h"

#include <gtest/gtest.h>

#include "host/ui/input/utf8.h"

namespace host {
namespace {

TEST(KeyCodes, X11KeycodesGiveW3CPhysicalCodes) {
    const struct {
        std::uint32_t keycode;
        std::string_view code;
    } cases[] = {
        {38, "KeyA"},    {56, "KeyB"},        {36, "Enter"},        {9, "Escape"},        {65, "Space"},
        {61, "Slash"},   {50, "ShiftLeft"},   {37, "ControlLeft"},  {133, "MetaLeft"},    {113, "ArrowLeft"},
        {119, "Delete"}, {110, "Home"},       {104, "NumpadEnter"}, {191, "F13"},         {202, "F24"},
        {19, "Digit0"},  {0, "Unidentified"}, {7, "Unidentified"},  {92, "Unidentified"}, {5000, "Unidentified"},
    };
    // The keycode is printed on failure so the failing row is named.
    for (const auto& c : cases) EXPECT_EQ(w3c_code_from_x11_keycode(c.keycode), c.code) << c.keycode;
}

TEST(Utf8, StepsByCodePointAndSurvivesMalformedBytes) {
    const std::string text =
        "a\xC3\xA9\xE2\x82\xAC"
        "b";  // a é € b
    EXPECT_EQ(utf8::count_code_points(text), 4u);
    // Boundaries are byte offsets. From 1 the two-byte character ends at 3, and from 3 the
    // three-byte one ends at 6.
    EXPECT_EQ(utf8::next_boundary(text, 1), 3u);
    EXPECT_EQ(utf8::next_boundary(text, 3), 6u);
    EXPECT_EQ(utf8::previous_boundary(text, 6), 3u);
    // An offset inside a character rounds down to that character's start; 5 lies inside the one
    // starting at 3.
    EXPECT_EQ(utf8::floor_boundary(text, 5), 3u);
    const std::string broken = "x\x80\xC3";  // stray continuation, truncated lead
    // Each malformed byte counts as one code point: 'x', the stray byte and the truncated lead
    // give 3. Stepping back moves one byte at a time through them.
    EXPECT_EQ(utf8::count_code_points(broken), 3u);
    EXPECT_EQ(utf8::previous_boundary(broken, 3), 2u);
    EXPECT_EQ(utf8::previous_boundary(broken, 2), 1u);
}

}  // namespace
}  // namespace host
