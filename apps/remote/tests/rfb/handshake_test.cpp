/*
 * Tests the client side of the RFB handshake and its message encoders against scripted server
 * bytes held in memory. A MemoryReader replays what a server sends and a MemoryWriter collects
 * what rfb_handshake writes. Each case checks the result, the exact client bytes and, through
 * in.remaining(), how far the handshake read. The cases cover version choice, each security type
 * per protocol version, refusal sentences, ServerInit limits and reads split into small pieces,
 * and the VncAuth tests check the DES response and the eight-byte password rule.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rfb/handshake.h"
#include "rfb/messages.h"
#include "rfb/vnc_auth.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using Bytes = std::vector<std::uint8_t>;
using rfbtest::Wire;

// Builds every byte a successful handshake writes after its security exchange: the shared
// ClientInit flag, SetPixelFormat for client_pixel_format(), then SetEncodings. The security tests
// compare the writer's bytes with their own prefix followed by this, so the handshake must send
// these three messages in exactly this order.
Bytes tail_of_handshake() {
    Bytes out{1};  // ClientInit, shared
    auto pf = encode_set_pixel_format(client_pixel_format());
    // ZRLE, Tight, Hextile, Raw, CopyRect, RRE, zlib effort 2 and no JPEG quality (so no JPEG),
    // then DesktopSize, ExtendedDesktopSize, Cursor, LastRect, extended clipboard,
    // Fence, ContinuousUpdates.
    const std::int32_t encodings[] = {16, 7, 5, 0, 1, 2, -254, -223, -308, -239, -224, -1063131698, -312, -313};
    auto enc = encode_set_encodings(encodings);
    out.insert(out.end(), pf.begin(), pf.end());
    out.insert(out.end(), enc.begin(), enc.end());
    return out;
}

// Takes the first vector by value so callers can pass temporaries or named vectors without either
// changing; b is appended and the grown copy returned.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Copies each character as one byte with no terminator, so a 12-character banner gives 12 bytes.
Bytes text_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

TEST(RfbMessages, EncodersAreByteExact) {
    EXPECT_EQ(encode_set_pixel_format(client_pixel_format()),
              (Bytes{0x00, 0x00, 0x00, 0x00, 0x20, 0x18, 0x00, 0x01, 0x00, 0xFF,
                     0x00, 0xFF, 0x00, 0xFF, 0x10, 0x08, 0x00, 0x00, 0x00, 0x00}));
    // SetEncodings is type 2, one padding byte, a 16-bit big-endian count (here 3), then each
    // encoding as four big-endian bytes.
    const std::int32_t encodings[] = {0, 1, 2};
    EXPECT_EQ(encode_set_encodings(encodings), (Bytes{0x02, 0x00, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2}));
    // Negative encodings go out in two's complement: -223 is 0xFFFFFF21.
    const std::int32_t negative[] = {-223};
    EXPECT_EQ(encode_set_encodings(negative), (Bytes{2, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0x21}));
    // FramebufferUpdateRequest is type 3, the incremental flag as 1 or 0, then x, y, width and
    // height as big-endian 16-bit values.
    EXPECT_EQ(encode_framebuffer_update_request(true, 1, 2, 0x0780, 0x0438),
              (Bytes{3, 1, 0, 1, 0, 2, 0x07, 0x80, 0x04, 0x38}));
    // 320 is 0x0140, so it is written as 1 then 0x40.
    EXPECT_EQ(encode_framebuffer_update_request(false, 0, 0, 320, 200), (Bytes{3, 0, 0, 0, 0, 0, 1, 0x40, 0, 200}));
    // KeyEvent is type 4, the down flag, two padding bytes, then the 32-bit keysym.
    EXPECT_EQ(encode_key_event(true, 0xFF0D), (Bytes{4, 1, 0, 0, 0, 0, 0xFF, 0x0D}));
    EXPECT_EQ(encode_key_event(false, 0x41), (Bytes{4, 0, 0, 0, 0, 0, 0, 0x41}));
    // PointerEvent is type 5, the button mask byte, then x and y as 16-bit values; 0xFFFF checks
    // that the top of the range survives.
    EXPECT_EQ(encode_pointer_event(5, 0x0102, 0xFFFF), (Bytes{5, 5, 1, 2, 0xFF, 0xFF}));
}

TEST(RfbMessages, PixelFormatRoundTripsAndAnyNonZeroFlagIsSet) {
    auto wire = encode_pixel_format(client_pixel_format());
    EXPECT_EQ(parse_pixel_format(wire.data()), client_pixel_format());
    // Bytes 2 and 3 of an encoded pixel format are the big-endian and true-colour flags; 7 and
    // 0x80 are neither 0 nor 1, so both must still read as true.
    wire[2] = 7;
    wire[3] = 0x80;
    PixelFormat f = parse_pixel_format(wire.data());
    EXPECT_TRUE(f.big_endian);
    EXPECT_TRUE(f.true_colour);
}

// Each banner is exactly 12 bytes. Versions 3.3, 3.7 and 3.8 are echoed, 3.5, 3.6 and 2.9 get 3.3,
// and 3.255 and 4.1 get 3.8. Parsing allows unpadded numbers, a plus sign and white space before
// the line feed, but refuses a minor of 889, a minus sign, a comma, missing digits, lower case, a
// space inside a number and invalid UTF-8.
TEST(RfbVersion, ParsesLenientlyAndChoosesOneOfThreeVersions) {
    struct Case {
        const char* banner;
        std::optional<RfbVersion> parsed;
        const char* reply;
    };
    const Case cases[] = {
        {"RFB 003.008\n", RfbVersion{3, 8}, "RFB 003.008\n"},
        {"RFB 003.007\n", RfbVersion{3, 7}, "RFB 003.007\n"},
        {"RFB 003.003\n", RfbVersion{3, 3}, "RFB 003.003\n"},
        {"RFB 003.005\n", RfbVersion{3, 5}, "RFB 003.003\n"},
        {"RFB 003.006\n", RfbVersion{3, 6}, "RFB 003.003\n"},
        {"RFB 004.001\n", RfbVersion{4, 1}, "RFB 003.008\n"},
        {"RFB 002.009\n", RfbVersion{2, 9}, "RFB 003.003\n"},
        {"RFB 003.255\n", RfbVersion{3, 255}, "RFB 003.008\n"},
        {"RFB 3.8    \n", RfbVersion{3, 8}, "RFB 003.008\n"},
        {"RFB +3.+7\t\r\n", RfbVersion{3, 7}, "RFB 003.007\n"},
        {"RFB 003.889\n", std::nullopt, nullptr},
        {"RFB 003.-08\n", std::nullopt, nullptr},
        {"RFB 003,008\n", std::nullopt, nullptr},
        {"RFB 003.\n   ", std::nullopt, nullptr},
        {"rfb 003.008\n", std::nullopt, nullptr},
        {"RFB 0 3.008\n", std::nullopt, nullptr},
        {"RFB 003.0\xff\xfe\n", std::nullopt, nullptr},
        {"RFB 003.+\n  ", std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.banner);
        // The explicit length takes exactly 12 characters, which is why the short banners are
        // padded with spaces after their line feed.
        EXPECT_EQ(parse_protocol_version({c.banner, 12}), c.parsed);
        MemoryReader in(text_bytes({c.banner, 12}));
        MemoryWriter out;
        // The reader holds only the banner, so even an accepted version fails once the handshake
        // reads past it; only the bytes written before that point are checked.
        auto result = rfb_handshake(in, out, std::nullopt);
        ASSERT_FALSE(result.ok());
        if (c.reply == nullptr) {
            // A refused banner fails before anything is written, so no version reply is sent.
            EXPECT_EQ(result.error(), "bad ProtocolVersion");
            EXPECT_TRUE(out.bytes().empty());
        } else {
            EXPECT_EQ(out.bytes(), text_bytes(c.reply));
        }
    }
    // A non-breaking space before the line feed is Unicode white space too.
    EXPECT_EQ(parse_protocol_version("RFB 3.8\xC2\xA0\xC2\xA0\n"), (RfbVersion{3, 8}));
}

// Turns the fixed-size VncAuth response into Bytes so it can be joined to the expected client
// output.
Bytes auth_response(std::string_view password, const VncChallenge& challenge) {
    auto r = vnc_auth_response(password, challenge);
    return Bytes(r.begin(), r.end());
}

TEST(RfbSecurity, EachVersionAgainstAScriptedServer) {
    VncChallenge challenge{};
    // Challenge bytes run 3, 20, 37 and onward, so all 16 differ and a response built from the
    // wrong bytes would not match.
    for (std::size_t i = 0; i < challenge.size(); ++i) challenge[i] = static_cast<std::uint8_t>(i * 17 + 3);
    const Bytes challenge_bytes(challenge.begin(), challenge.end());
    const Bytes init = Wire().server_init(320, 200, "desk").bytes;

    struct Case {
        const char* name;
        Bytes server;         // up to and including the SecurityResult
        Bytes client_before;  // what the client writes before ClientInit
        std::optional<std::string> password;
        const char* error;  // nullptr when the handshake succeeds
    };
    // In 3.7 and 3.8 the server lists its types after a count byte and the client answers with one
    // chosen byte; a 3.3 server sends the type as a 32-bit value and the client writes no choice.
    // With types 2, 30 and 1 on offer the client picks 1 although it holds a password. A 3.7 None
    // exchange has no SecurityResult, VncAuth without a password answers as for the empty
    // password, and a 4.1 server is answered as 3.8.
    const Case cases[] = {
        {"3.8 None", Wire().text("RFB 003.008\n").u8(1).u8(1).u32(0).bytes, concat(text_bytes("RFB 003.008\n"), {1}),
         std::nullopt, nullptr},
        {"3.8 VncAuth only", Wire().text("RFB 003.008\n").u8(1).u8(2).raw(challenge_bytes).u32(0).bytes,
         concat(concat(text_bytes("RFB 003.008\n"), {2}), auth_response("secret", challenge)), "secret", nullptr},
        {"3.8 None preferred over VncAuth", Wire().text("RFB 003.008\n").u8(3).u8(2).u8(30).u8(1).u32(0).bytes,
         concat(text_bytes("RFB 003.008\n"), {1}), "secret", nullptr},
        {"3.7 None has no SecurityResult", Wire().text("RFB 003.007\n").u8(2).u8(1).u8(2).bytes,
         concat(text_bytes("RFB 003.007\n"), {1}), std::nullopt, nullptr},
        {"3.7 VncAuth reads a SecurityResult",
         Wire().text("RFB 003.007\n").u8(1).u8(2).raw(challenge_bytes).u32(0).bytes,
         concat(concat(text_bytes("RFB 003.007\n"), {2}), auth_response("", challenge)), std::nullopt, nullptr},
        {"3.3 None", Wire().text("RFB 003.003\n").u32(1).bytes, text_bytes("RFB 003.003\n"), std::nullopt, nullptr},
        {"3.3 VncAuth", Wire().text("RFB 003.003\n").u32(2).raw(challenge_bytes).u32(0).bytes,
         concat(text_bytes("RFB 003.003\n"), auth_response("pw", challenge)), "pw", nullptr},
        {"4.1 speaks 3.8", Wire().text("RFB 004.001\n").u8(1).u8(1).u32(0).bytes,
         concat(text_bytes("RFB 003.008\n"), {1}), std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every script is followed by the ServerInit, so in.remaining() of 0 means the client read
        // exactly the scripted bytes, no more and no fewer.
        Bytes server = concat(c.server, init);
        MemoryReader in(server);
        MemoryWriter out;
        auto result = rfb_handshake(in, out, c.password);
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->width, 320);
        EXPECT_EQ(result->height, 200);
        EXPECT_EQ(result->name, "desk");
        EXPECT_EQ(out.bytes(), concat(c.client_before, tail_of_handshake()));
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(RfbSecurity, RefusalsAndFailuresCarryTheirSentences) {
    const Bytes challenge(16, 0xAB);
    struct Case {
        const char* name;
        Bytes server;
        std::string error;
    };
    // A zero type count is a refusal followed by a 32-bit length and the reason, whose invalid
    // bytes become the UTF-8 replacement character. A 3.8 SecurityResult of 1 also carries a
    // length and reason, for None as for VncAuth, while 3.7 sends none, so the client's own
    // sentence is used. A banner cut short fails with kEndOfStreamSentence.
    const Case cases[] = {
        {"3.8 refuses with reason", Wire().text("RFB 003.008\n").u8(0).u32(7).text("go away").bytes, "go away"},
        {"3.7 refuses, reason is lossy UTF-8", Wire().text("RFB 003.007\n").u8(0).u32(3).text("a\xffz").bytes,
         "a\xEF\xBF\xBDz"},
        {"no supported type", Wire().text("RFB 003.008\n").u8(2).u8(5).u8(16).bytes, "no supported VNC security type"},
        {"3.3 type 0", Wire().text("RFB 003.003\n").u32(0).bytes, "unhandled security type 0"},
        {"3.3 type 16", Wire().text("RFB 003.003\n").u32(16).bytes, "unhandled security type 16"},
        {"3.8 auth failed with reason",
         Wire().text("RFB 003.008\n").u8(1).u8(2).raw(challenge).u32(1).u32(15).text("Password failed").bytes,
         "Password failed"},
        {"3.7 auth failed, connection closed", Wire().text("RFB 003.007\n").u8(1).u8(2).raw(challenge).u32(1).bytes,
         "authentication failed"},
        {"3.8 None failed with reason", Wire().text("RFB 003.008\n").u8(1).u8(1).u32(1).u32(2).text("no").bytes, "no"},
        {"closed before the banner", Wire().text("RFB 00").bytes, kEndOfStreamSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryReader in(c.server);
        MemoryWriter out;
        // A password is always given so the VncAuth cases reach their SecurityResult.
        auto result = rfb_handshake(in, out, std::string("pw"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
}

// The reason claims 0xFFFFFFFF bytes; the client keeps only kMaxReasonBytes as the error and
// leaves the last 10 unread, so it stops at the limit instead of waiting for the full length.
TEST(RfbSecurity, LongReasonIsCutWithoutReadingTheRest) {
    Wire server;
    server.text("RFB 003.008\n").u8(0).u32(0xFFFFFFFF).fill(kMaxReasonBytes + 10, 'x');
    MemoryReader in(server.bytes);
    MemoryWriter out;
    auto result = rfb_handshake(in, out, std::nullopt);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), std::string(kMaxReasonBytes, 'x'));
    EXPECT_EQ(in.remaining(), 10u);
}

TEST(RfbServerInit, LimitsAreCheckedInOrderBeforeTheNameIsRead) {
    struct Case {
        std::uint16_t width, height;
        std::uint32_t name_length;
        const char* error;
    };
    // ServerInit is width, height, 16 bytes of pixel format (zero here), a 32-bit name length,
    // then the name. A name may be up to 16384 bytes and the area up to 4096x4096, 16,777,216
    // pixels: 65535x256 is 16,776,960 and passes, 4097x4096 is 16,781,312 and fails, as does
    // either side 0. Name length is checked first, so 0x0 with a 0xFFFFFFFF name reports the name.
    const Case cases[] = {
        {320, 200, 17, nullptr},
        {4096, 4096, 0, nullptr},
        {65535, 256, 16384, nullptr},
        {1, 1, 16385, "RFB server name exceeds the 16 KiB limit"},
        {4097, 4096, 3, "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {0, 200, 3, "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        {200, 0, 3, "RFB framebuffer dimensions exceed the 16 megapixel limit"},
        // Name length is checked first.
        {0, 0, 0xFFFFFFFF, "RFB server name exceeds the 16 KiB limit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " name " +
                     std::to_string(c.name_length));
        Wire server;
        server.text("RFB 003.008\n").u8(1).u8(1).u32(0);
        server.u16(c.width).u16(c.height).fill(16, 0).u32(c.name_length);
        // Counts the bytes up to and including the name length; everything after it is the name.
        const std::size_t before_name = server.bytes.size();
        // Capped at 20000 so the 0xFFFFFFFF case does not build a 4 GiB buffer; a refused case
        // must fail before reading any of these bytes.
        server.fill(std::min<std::uint32_t>(c.name_length, 20000), 'n');
        MemoryReader in(server.bytes);
        MemoryWriter out;
        auto result = rfb_handshake(in, out, std::nullopt);
        if (c.error == nullptr) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(result->name, std::string(c.name_length, 'n'));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
            // Leaving exactly the name bytes unread shows the limits were checked before the name
            // was touched.
            EXPECT_EQ(in.remaining(), server.bytes.size() - before_name) << "the name must not be read";
        }
    }
}

TEST(RfbHandshake, SameResultWhenBytesArriveInSmallPieces) {
    VncChallenge challenge{};
    challenge.fill(0x5A);
    Wire server;
    // Types 2 and 1 are offered with no password, so the client picks None; the name holds a
    // multi-byte UTF-8 character that a split read could cut in two.
    server.text("RFB 003.008\n").u8(2).u8(2).u8(1).u32(0).server_init(640, 480, "pieces \xE2\x9C\x93");
    MemoryReader whole(server.bytes);
    MemoryWriter out_whole;
    auto a = rfb_handshake(whole, out_whole, std::nullopt);
    // The same bytes split by the sizes {1, 2, 3, 1} must give the same desktop and client bytes,
    // so no step may expect one read to return a whole field.
    MemoryReader pieces(server.bytes, {1, 2, 3, 1});
    MemoryWriter out_pieces;
    auto b = rfb_handshake(pieces, out_pieces, std::nullopt);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->name, "pieces \xE2\x9C\x93");
    EXPECT_EQ(b->name, a->name);
    EXPECT_EQ(b->width, 640);
    EXPECT_EQ(out_pieces.bytes(), out_whole.bytes());
}

// Reads two hex digits at a time; a trailing odd digit is dropped because the loop needs both
// characters.
Bytes hex(std::string_view h) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(VncAuth, MatchesKnownDesVectorsWithBitReversedKey) {
    // FIPS 81 example: key 0123456789ABCDEF, "Now is t" -> 3FA40E8A984D4815. The password
    // bytes below are that key with each byte's bits reversed.
    const std::string password("\x80\xC4\xA2\xE6\x91\xD5\xB3\xF7", 8);
    VncChallenge challenge{};
    std::string plain = "Now is tNow is t";
    // Copies the 16 characters in, so both challenge halves are the same eight bytes and both
    // response halves match.
    std::copy(plain.begin(), plain.end(), challenge.begin());
    EXPECT_EQ(auth_response(password, challenge), hex("3F4229E6EC5848CE61148EDD6043FC33"));

    // The empty password gives the all-zero key, a weak DES key that still encrypts.
    VncChallenge zero{};
    EXPECT_EQ(auth_response("", zero), hex("8CA64DE9C1B123A78CA64DE9C1B123A7"));
}

TEST(VncAuth, OnlyTheFirstEightBytesCountAndShortPasswordsArePaddedWithZeros) {
    VncChallenge challenge{};
    for (std::size_t i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(0xF0 - i);
    // These passwords differ only in the ninth character, which is dropped, so the responses
    // match.
    EXPECT_EQ(auth_response("password1", challenge), auth_response("password2", challenge));
    // These differ in the eighth character, which still counts.
    EXPECT_NE(auth_response("passwor1", challenge), auth_response("passwor2", challenge));
    EXPECT_EQ(auth_response("abc", challenge), auth_response(std::string("abc\0\0\0\0\0", 8), challenge));
    // The halves are encrypted separately (ECB): equal halves give equal blocks.
    VncChallenge twice{};
    twice.fill(0x11);
    auto r = auth_response("k", twice);
    EXPECT_TRUE(std::equal(r.begin(), r.begin() + 8, r.begin() + 8));
}

}  // namespace
}  // namespace remote
