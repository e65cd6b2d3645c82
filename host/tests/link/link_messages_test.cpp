/*
 * Covers the link's framing. encode_link_message turns a LinkMessage into a frame: a
 * kLinkFrameHeader-byte length header, then a body that begins with a kind byte.
 * decode_link_message reads one body, and LinkFrameReader buffers appended stream bytes and hands
 * out whole messages from next(). next() yields an error, no message yet, or a message; once it
 * has failed, the reader refuses further input and keeps nothing. The tests feed streams split
 * anywhere, bad headers and bad bodies, and check that a peer's name is made printable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "host/link/link_frame_reader.h"
#include "host/link/link_messages.h"

namespace host {
namespace {

// One message of each kind, with edge values: an empty name, the largest sequence number, a
// fractional and a negative pointer coordinate, and both values of each flag.
std::vector<LinkMessage> every_kind() {
    return {
        ConsentRequest{"Ana's laptop"},
        ConsentRequest{""},
        ConsentAnswer{true},
        ConsentAnswer{false},
        SurfaceMessage{1920, 1080},
        PictureMessage{7, true, {0, 0, 0, 1, 0x67, 0x42}},
        PictureMessage{std::numeric_limits<std::uint32_t>::max(), false, {0, 0, 1, 0x41}},
        InputMessage{DeviceInput{DeviceInput::PointerMove{959.5, -0.25}}},
        InputMessage{DeviceInput{DeviceInput::Button{true, kButtonLeft}}},
        InputMessage{DeviceInput{DeviceInput::Key{false, 30}}},
        InputMessage{DeviceInput{DeviceInput::Engage{1}}},
        IntraRequest{},
        RevokeMessage{},
        CloseMessage{},
    };
}

std::vector<std::uint8_t> stream_of(const std::vector<LinkMessage>& messages) {
    std::vector<std::uint8_t> stream;
    for (const LinkMessage& m : messages) {
        auto frame = encode_link_message(m);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

std::vector<LinkMessage> drain(LinkFrameReader& reader) {
    std::vector<LinkMessage> out;
    while (true) {
        auto next = reader.next();
        EXPECT_TRUE(next) << next.error();
        // An empty optional means the reader needs more bytes, so draining stops there. An error
        // also stops it, after the EXPECT has recorded it.
        if (!next || !*next) return out;
        out.push_back(std::move(**next));
    }
}

TEST(LinkFrames, EveryMessageSurvivesTheStreamCutAtAnyByte) {
    const std::vector<LinkMessage> messages = every_kind();
    const std::vector<std::uint8_t> stream = stream_of(messages);
    // Every split point from 0 to the whole stream is tried, including cuts inside a header.
    // Nothing may remain buffered once all bytes are in.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        LinkFrameReader reader;
        ASSERT_TRUE(reader.append({stream.data(), cut}));
        std::vector<LinkMessage> got = drain(reader);
        ASSERT_TRUE(reader.append({stream.data() + cut, stream.size() - cut}));
        for (auto& m : drain(reader)) got.push_back(std::move(m));
        ASSERT_EQ(got, messages) << "cut at " << cut;
        EXPECT_EQ(reader.buffered(), 0u);
    }
    // One byte at a time.
    LinkFrameReader reader;
    // The same checks, with the reader taking the stream one byte per append and draining after
    // each.
    std::vector<LinkMessage> got;
    for (std::uint8_t byte : stream) {
        ASSERT_TRUE(reader.append({&byte, 1}));
        for (auto& m : drain(reader)) got.push_back(std::move(m));
    }
    EXPECT_EQ(got, messages);
}

TEST(LinkFrames, AnOversizeOrEmptyFrameBreaksTheStreamBeforeItsBody) {
    // Each header is a big-endian length: 0x00800001 is 8388609, one more than the limit named in
    // the sentence.
    const struct {
        std::vector<std::uint8_t> header;
        const char* sentence;
    } cases[] = {
        {{0x00, 0x80, 0x00, 0x01}, "The device sent a message of 8388609 bytes, more than the 8388608 a route carries"},
        {{0xff, 0xff, 0xff, 0xff},
         "The device sent a message of 4294967295 bytes, more than the 8388608 a route carries"},
        {{0x00, 0x00, 0x00, 0x00}, "The device sent an empty message"},
    };
    for (const auto& c : cases) {
        // A good message first: it is still delivered.
        std::vector<std::uint8_t> stream = encode_link_message(IntraRequest{});
        stream.insert(stream.end(), c.header.begin(), c.header.end());
        LinkFrameReader reader;
        // The whole stream is appended at once. The bad header is only found when next() reaches
        // it, after the good message before it.
        ASSERT_TRUE(reader.append(stream));
        auto first = reader.next();
        ASSERT_TRUE(first && *first);
        EXPECT_EQ(**first, LinkMessage{IntraRequest{}});
        auto broken = reader.next();
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error(), c.sentence);
        // Once broken, nothing more is taken or kept.
        const std::vector<std::uint8_t> more(1000, 0);
        EXPECT_FALSE(reader.append(more));
        EXPECT_EQ(reader.buffered(), 0u);
        EXPECT_FALSE(reader.next());
    }
    // The header alone, arriving as the first bytes, is refused at once.
    LinkFrameReader reader;
    // Read big-endian, this header asks for far more than the limit, and append refuses it as soon
    // as it is complete.
    const std::uint8_t huge[] = {0x7f, 0, 0, 0};
    EXPECT_FALSE(reader.append(huge));
}

TEST(LinkFrames, MalformedBodiesAreRefused) {
    const struct {
        std::vector<std::uint8_t> body;
        const char* sentence;
    } cases[] = {
        {{0}, "The device sent a message of unknown kind 0"},
        {{9}, "The device sent a message of unknown kind 9"},
        {{2}, "The device sent a malformed message of kind 2"},                 // answer without its flag
        {{2, 2}, "The device sent a malformed message of kind 2"},              // a flag that is neither 0 nor 1
        {{3, 0, 0, 0, 1}, "The device sent a malformed message of kind 3"},     // surface cut short
        {{4, 0, 0, 0, 1, 1}, "The device sent a malformed message of kind 4"},  // picture without bytes
        {{5, 9}, "The device sent a malformed message of kind 5"},              // unknown input
        {{5, 3, 1, 0, 0, 0}, "The device sent a malformed message of kind 5"},  // key cut short
        {{6, 0}, "The device sent a malformed message of kind 6"},              // trailing byte
        {{5, 1, 0x7f, 0xf0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "The device sent a malformed message of kind 5"},  // an infinite pointer position
    };
    for (const auto& c : cases) {
        auto decoded = decode_link_message(c.body);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.sentence);
    }
    // A kind byte of 1 followed by one byte more than kMaxPeerName is refused by the decoder.
    std::vector<std::uint8_t> long_name(1 + kMaxPeerName + 1, 'a');
    long_name[0] = 1;
    EXPECT_FALSE(decode_link_message(long_name));
    // The sender cuts a long name to what the receiver accepts.
    auto frame = encode_link_message(ConsentRequest{std::string(1000, 'n')});
    // The frame minus its header is the body that the decoder takes.
    auto decoded = decode_link_message({frame.data() + kLinkFrameHeader, frame.size() - kLinkFrameHeader});
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::get<ConsentRequest>(*decoded).name.size(), kMaxPeerName);
}

// The name is shown in the consent question: nothing in it may break or reorder that text.
TEST(LinkMessages, AGivenNameArrivesPrintable) {
    // bad is the sequence substituted for each refused character. The cases show one substitution
    // per offending byte for the cut, overlong and surrogate inputs, and one per control or
    // formatting character otherwise.
    const std::string bad = "\xEF\xBF\xBD";
    const struct {
        std::string given, shown;
    } cases[] = {
        {"Ana's laptop", "Ana's laptop"},
        {"Jos\xC3\xA9 \xE2\x9C\x93", "Jos\xC3\xA9 \xE2\x9C\x93"},
        {"a\nb\rc\x1B[2Jd\x7F", "a" + bad + "b" + bad + "c" + bad + "[2Jd" + bad},
        {"evil\xE2\x80\xAEpdf.exe", "evil" + bad + "pdf.exe"},  // right-to-left override
        {"x\xE2\x81\xA6y", "x" + bad + "y"},                    // isolate
        {"\xC2\x85", bad},                                      // C1 control
        {"\xC3", bad},                                          // cut sequence
        {"\xC0\xAF", bad + bad},                                // overlong
        {"\xED\xA0\x80", bad + bad + bad},                      // surrogate
        {std::string("a\0b", 3), "a" + bad + "b"},
    };
    for (const auto& c : cases) {
        // The body is kind byte 1 followed by the raw name, so the name reaches the decoder
        // without passing through the encoder's cut.
        std::vector<std::uint8_t> body{1};
        body.insert(body.end(), c.given.begin(), c.given.end());
        auto decoded = decode_link_message(body);
        ASSERT_TRUE(decoded) << c.given;
        EXPECT_EQ(std::get<ConsentRequest>(*decoded).name, c.shown) << c.given;
    }
}

}  // namespace
}  // namespace host
