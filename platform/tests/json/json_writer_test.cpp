/*
 * Checks that quoted escapes JSON specials and repairs ill-formed UTF-8, and that a repaired
 * member and a raw value together give text that rapidjson parses back.
 */
#include "platform/json/json_writer.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

namespace json {
namespace {

TEST(JsonQuoted, EscapesAndRepairs) {
    struct Case {
        const char* name;
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"quotes, backslash, newline, control", "a\"b\\c\n\x01", "\"a\\\"b\\\\c\\n\\u0001\""},
        {"two-byte character kept", "\xc3\xa9", "\"\xc3\xa9\""},
        {"truncated sequence", "\xc3", "\"\xef\xbf\xbd\""},
        {"surrogate: three replacements", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"no lead byte above F4", "\xf8\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        {"broken sequence then ASCII", "\xe1\x80\x41",
         "\"\xef\xbf\xbd"
         "A\""},
        {"embedded NUL", std::string_view("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const Case& c : cases) EXPECT_EQ(quoted(c.text), c.json) << c.name;
}

TEST(JsonOutput, WritesRawValuesAndParses) {
    Output out;
    Writer& w = out.writer();
    w.StartObject();
    // 0xFF can start no UTF-8 character, so it is written as U+FFFD.
    write_member(w, "name", "x\xff");
    w.Key("inner");
    // Inserted as it stands; the parse below succeeds only because this text is itself valid JSON.
    write_raw(w, R"({"a":[1,2]})");
    w.EndObject();
    rapidjson::Document parsed;
    parsed.Parse(out.text().c_str());
    ASSERT_FALSE(parsed.HasParseError()) << out.text();
    EXPECT_STREQ(parsed["name"].GetString(), "x\xef\xbf\xbd");
    EXPECT_EQ(parsed["inner"]["a"][1].GetInt(), 2);
}

}  // namespace
}  // namespace json
