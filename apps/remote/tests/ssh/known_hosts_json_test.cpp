/*
 * Tests the JSON form of the known-hosts store. serialize_known_hosts writes one fixed pretty
 * layout and fails on bad UTF-8. parse_known_hosts accepts both an object form and a positional
 * array form, refuses malformed input with exact error text, and bounds size and nesting. The
 * round trip in the second test ties the two together: whatever serialize writes, parse must read
 * back as an equal store.
 */
#include <gtest/gtest.h>

#include "ssh/known_hosts_json.h"

using namespace remote;

namespace {

// Two identities that differ in both algorithm and fingerprint, so equality checks can tell
// entries apart.
const HostKeyIdentity kEd{"ssh-ed25519", "SHA256:AAAA"};
const HostKeyIdentity kRsa{"ssh-rsa", "SHA256:BBBB"};

}  // namespace

TEST(KnownHostsJson, WritesPrettyTwoSpaceJsonWithoutTrailingNewline) {
    // An empty store still writes the entries key with an empty array, and the output ends at the
    // closing brace with no newline.
    EXPECT_EQ(*serialize_known_hosts({}), "{\n  \"entries\": []\n}");
    // The host holds non-ASCII UTF-8 bytes and a double quote; the expected text keeps the UTF-8
    // bytes as they are and escapes only the quote.
    KnownHosts one{{{"h\xc3\xa9st\"", 2222, kEd}}};
    EXPECT_EQ(*serialize_known_hosts(one),
              "{\n"
              "  \"entries\": [\n"
              "    {\n"
              "      \"host\": \"h\xc3\xa9st\\\"\",\n"
              "      \"port\": 2222,\n"
              "      \"identity\": {\n"
              "        \"algorithm\": \"ssh-ed25519\",\n"
              "        \"fingerprint\": \"SHA256:AAAA\"\n"
              "      }\n"
              "    }\n"
              "  ]\n"
              "}");
    // A host whose bytes are not valid UTF-8 makes serialization return an error instead of text.
    auto bad = serialize_known_hosts(KnownHosts{{{"\xff", 22, kEd}}});
    EXPECT_FALSE(bad);
}

TEST(KnownHostsJson, ReadsObjectAndArrayFormsAlike) {
    // Ports 0 and 65535 are the two ends of the accepted range; 65536 and -1 are refused in the
    // next test.
    const KnownHosts expected{{{"a", 22, kEd}, {"b", 0, kRsa}, {"c", 65535, kEd}}};
    // The object form ignores unknown keys at any level and takes members in any order, and an
    // identity may itself be a two-element array.
    auto object_form = parse_known_hosts(R"({"extra":[1,{}],"entries":[
        {"port":22,"identity":{"fingerprint":"SHA256:AAAA","algorithm":"ssh-ed25519","note":1},"host":"a"},
        {"host":"b","port":0,"identity":{"algorithm":"ssh-rsa","fingerprint":"SHA256:BBBB"}},
        {"host":"c","port":65535,"identity":["ssh-ed25519","SHA256:AAAA"]}]})");
    ASSERT_TRUE(object_form) << object_form.error();
    EXPECT_EQ(*object_form, expected);
    // The array form is positional: the outer array holds one element (the entries), each entry is
    // [host, port, identity], and an identity may still use the object form.
    auto array_form = parse_known_hosts(R"([[["a",22,["ssh-ed25519","SHA256:AAAA"]],
        ["b",0,["ssh-rsa","SHA256:BBBB"]],["c",65535,{"algorithm":"ssh-ed25519","fingerprint":"SHA256:AAAA"}]]])");
    ASSERT_TRUE(array_form) << array_form.error();
    EXPECT_EQ(*array_form, expected);
    // Whatever serialize writes, parse must read back as an equal store.
    auto round_trip = parse_known_hosts(*serialize_known_hosts(expected));
    ASSERT_TRUE(round_trip);
    EXPECT_EQ(*round_trip, expected);
}

TEST(KnownHostsJson, RefusesMalformedStoresWithTheReadersText) {
    struct Case {
        std::string input;
        std::string error;
    };
    const std::string id = R"({"algorithm":"a","fingerprint":"f"})";
    // Errors come from two layers: the JSON reader reports syntax with a byte offset, while the
    // shape checks name the missing, duplicate or wrongly typed field.
    for (const Case& c : std::initializer_list<Case>{
             {"", "The document is empty. (at byte 0)"},
             {"{\"entries\":[]", "Missing a comma or '}' after an object member. (at byte 13)"},
             {"{\"entries\":[]} x", "The document root must not be followed by other values. (at byte 15)"},
             {"[]", "invalid length 0, expected struct KnownHosts with 1 element"},
             {"[[],[]]", "invalid length 2, expected struct KnownHosts with 1 element"},
             {"[[[\"h\",22]]]", "invalid length 2, expected struct KnownHostEntry with 3 elements"},
             {"[[[\"h\",22,[\"a\"]]]]", "invalid length 1, expected struct HostKeyIdentity with 2 elements"},
             {"{}", "missing field `entries`"},
             {"{\"entries\":[],\"entries\":[]}", "duplicate field `entries`"},
             {"{\"entries\":[{\"host\":\"h\",\"identity\":" + id + "}]}", "missing field `port`"},
             {"{\"entries\":[{\"host\":\"h\",\"host\":\"h\",\"port\":1,\"identity\":" + id + "}]}",
              "duplicate field `host`"},
             {"{\"entries\":[[\"h\",65536," + id + "]]}",
              "invalid value for `port`: expected an integer from 0 to 65535"},
             {"{\"entries\":[[\"h\",-1," + id + "]]}", "invalid value for `port`: expected an integer from 0 to 65535"},
             {"{\"entries\":[[\"h\",22.0," + id + "]]}",
              "invalid value for `port`: expected an integer from 0 to 65535"},
             {"{\"entries\":[[1,22," + id + "]]}", "invalid type for `host`: expected a string"},
             {"{\"entries\":{}}", "invalid type for `entries`: expected a sequence"},
             {"\"entries\"", "invalid type: expected struct KnownHosts"},
             {"{\"entries\":[[\"\xff\",22," + id + "]]}", "invalid UTF-8 in `host`"},
         }) {
        auto parsed = parse_known_hosts(c.input);
        ASSERT_FALSE(parsed) << c.input;
        EXPECT_EQ(parsed.error(), c.error) << c.input;
    }
}

TEST(KnownHostsJson, BoundsInputSizeAndNestingDepth) {
    // The padding alone is kKnownHostsMaxBytes, so the whole input exceeds the limit by the length
    // of the valid document in front. Trailing spaces would otherwise be legal JSON.
    std::string huge = "{\"entries\":[]}" + std::string(kKnownHostsMaxBytes, ' ');
    auto too_big = parse_known_hosts(huge);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error(), "the file is larger than 1024 KiB");
    // Deep nesting is read without recursion and refused by shape, not by a crash.
    std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // 400000 bytes is under the 1024 KiB bound, so this refusal must come from the shape checks
    // rather than the size check.
    EXPECT_FALSE(parse_known_hosts(deep));
}
