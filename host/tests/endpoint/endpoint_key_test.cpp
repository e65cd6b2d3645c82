/*
 * Checks that keys derived from seeds print as 64 lower-case hex digits and parse back to the same
 * key, that derivation is deterministic, and that parsing refuses any other spelling and any 32
 * bytes that are not a usable curve point.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "host/endpoint/endpoint_key.h"

namespace host {
namespace {

EndpointSeed seed_of(std::uint8_t fill) {
    EndpointSeed seed;
    seed.fill(fill);
    return seed;
}

TEST(EndpointKey, KeysFromSeedsPrintAsLowerHexAndParseBack) {
    for (std::uint8_t fill : {0x00, 0x01, 0x42, 0xff}) {
        EndpointKey key = endpoint_key_from_seed(seed_of(fill));
        std::string text = format_endpoint_id(key);
        // 32 key bytes at two hex digits each give 64 characters.
        ASSERT_EQ(text.size(), 64u);
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
        auto parsed = parse_endpoint_id(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, key);
    }
    EXPECT_NE(endpoint_key_from_seed(seed_of(1)), endpoint_key_from_seed(seed_of(2)));
    EXPECT_EQ(endpoint_key_from_seed(seed_of(1)), endpoint_key_from_seed(seed_of(1)));
}

TEST(EndpointKey, KnownSeedGivesTheStandardPublicKey) {
    // The all-zero seed's public key, a well-known Ed25519 test value.
    EXPECT_EQ(format_endpoint_id(endpoint_key_from_seed(seed_of(0))),
              "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29");
}

TEST(EndpointKey, RejectsEveryOtherSpelling) {
    const std::string good = format_endpoint_id(endpoint_key_from_seed(seed_of(7)));
    std::string upper = good;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // If the id had no letters, the upper-cased copy would equal the good one and test nothing.
    ASSERT_NE(upper, good);
    // Each entry differs from a valid id by length, case, whitespace, a non-hex character or a
    // prefix; the zz, NUL and 0x entries keep the length at 64, so only the character check can
    // refuse them.
    const std::string cases[] = {
        "",
        "device",
        upper,
        " " + good,
        good + " ",
        good + "\n",
        good.substr(0, 63),
        good + "0",
        good.substr(0, 62) + "zz",
        good.substr(0, 63) + std::string(1, '\0'),
        "0x" + good.substr(2),
    };
    for (const auto& text : cases) EXPECT_FALSE(parse_endpoint_id(text).has_value()) << text;
}

TEST(EndpointKey, RejectsBytesThatAreNoValidPoint) {
    const char* cases[] = {
        // the identity point (small order)
        "0100000000000000000000000000000000000000000000000000000000000000",
        // all zero: a point of small order
        "0000000000000000000000000000000000000000000000000000000000000000",
        // y = 2 has no x on the curve
        "0200000000000000000000000000000000000000000000000000000000000000",
        // non-canonical: y >= p
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_endpoint_id(text).has_value()) << text;
}

}  // namespace
}  // namespace host
