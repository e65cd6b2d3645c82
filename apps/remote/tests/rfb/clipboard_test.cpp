/*
 * Tests reading and writing RFB cut-text messages: the Latin-1 ServerCutText and ClientCutText
 * forms, and the extended clipboard form, where a negative length marks a flags word followed by
 * format sizes or zlib-compressed data. Helpers build server bodies without their type byte,
 * decode them through read_server_message as type 3 with a Bell byte after them, and report how
 * many bytes were left. A result of one left byte shows that decoding consumed exactly the
 * message. zlib is called directly to build and inspect compressed payloads apart from the code
 * under test.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "rfb/cut_text.h"
#include "rfb/extended_clipboard.h"
#include "rfb/framebuffer_update.h"
#include "tools/rfbtest/wire_builder.h"

namespace remote {
namespace {

using Bytes = std::vector<std::uint8_t>;
using rfbtest::Wire;

// Format bits sit in the low bits and action bits from bit 24 upward; the expected flags in every
// case are combined from these.
constexpr std::uint32_t kText = 1u << 0;
constexpr std::uint32_t kRtf = 1u << 1;
constexpr std::uint32_t kHtml = 1u << 2;
constexpr std::uint32_t kCaps = 1u << 24;
constexpr std::uint32_t kRequest = 1u << 25;
constexpr std::uint32_t kPeek = 1u << 26;
constexpr std::uint32_t kNotify = 1u << 27;
constexpr std::uint32_t kProvide = 1u << 28;

Bytes bytes_of(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// Allocates the worst-case size from compressBound, compresses at level 9, then shrinks the buffer
// to the real size. A zlib failure shows up as a test failure, not an abort.
Bytes deflated(const Bytes& plain) {
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), static_cast<uLong>(plain.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// size is an upper bound on the plain length. uncompress fails if the buffer is too small, so
// callers pass the expected size plus some slack.
Bytes inflated(const Bytes& packed, std::size_t size) {
    Bytes out(size);
    uLongf got = size;
    EXPECT_EQ(uncompress(out.data(), &got, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    out.resize(got);
    return out;
}

// ServerCutText without its type byte: the extended form with the given flags and data.
Bytes server_extended(std::uint32_t flags, const Bytes& data = {}) {
    // Three padding bytes come first, then a signed length of minus four flag bytes plus the data;
    // the negative sign selects the extended form.
    Wire w;
    w.fill(3, 0).s32(-static_cast<std::int32_t>(4 + data.size())).u32(flags).raw(data);
    return w.bytes;
}

// A provide's plain content: per format, a size and the data.
Bytes provided(std::initializer_list<Bytes> formats) {
    // Formats are listed in ascending flag-bit order, each as a u32 size followed by its bytes;
    // text comes first when its bit is set.
    Wire w;
    for (const Bytes& f : formats) w.u32(static_cast<std::uint32_t>(f.size())).raw(f);
    return w.bytes;
}

// event is the decode result; remaining counts the bytes the reader did not consume.
struct Decoded {
    Result<ServerEvent> event;
    std::size_t remaining;
};

// One ServerCutText body followed by a Bell, which must still be there afterwards.
Decoded cut_text(const Bytes& body, std::vector<std::size_t> pieces = {}) {
    Bytes stream = body;
    // The appended 2 is a Bell message type; remaining == 1 afterwards proves that the cut-text
    // decoder stopped exactly at the end of its body.
    stream.push_back(2);
    // pieces, when given, are handed to MemoryReader along with the stream.
    MemoryReader in(stream, std::move(pieces));
    Framebuffer fb(1, 1);
    DecodeScratch scratch;
    // 3 is the already-read ServerCutText type. A 1x1 framebuffer is enough because no pixel data
    // is involved.
    auto event = read_server_message(in, 3, fb, client_pixel_format(), scratch);
    return {std::move(event), in.remaining()};
}

// Each Latin-1 byte of 0x80 or more becomes two UTF-8 bytes. CR LF becomes LF, while a lone CR,
// including a trailing one, is kept.
TEST(ServerCutText, Latin1BecomesUtf8WithNewlines) {
    struct Case {
        const char* name;
        Bytes latin1;
        std::string utf8;
    };
    const Case cases[] = {
        {"ascii", bytes_of("plain"), "plain"},
        {"upper half", {'c', 'a', 'f', 0xE9, ' ', 0xA0, 0xFF}, "caf\xC3\xA9 \xC2\xA0\xC3\xBF"},
        {"line ends", bytes_of("a\r\nb\nc\rd\r"), "a\nb\nc\rd\r"},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire w;
        w.fill(3, 0).u32(static_cast<std::uint32_t>(c.latin1.size())).raw(c.latin1);
        auto d = cut_text(w.bytes);
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        EXPECT_EQ(d.event->message, ServerMessage::ServerCutText);
        EXPECT_EQ(d.event->cut_text, c.utf8);
        EXPECT_FALSE(d.event->clipboard.has_value());
        EXPECT_EQ(d.remaining, 1u);
    }
}

// The text is announced 5000 bytes past the bound. Only the first kMaxCutTextBytes are kept, the
// rest are skipped, and the Bell that follows is still unread.
TEST(ServerCutText, TextPastTheBoundIsSkippedAndTheStreamStaysInStep) {
    Wire w;
    w.fill(3, 0).u32(kMaxCutTextBytes + 5000).fill(kMaxCutTextBytes, 'a').fill(5000, 0xE9);
    auto d = cut_text(w.bytes, {70000});
    ASSERT_TRUE(d.event.ok()) << d.event.error();
    EXPECT_EQ(d.event->cut_text, std::string(kMaxCutTextBytes, 'a'));
    EXPECT_EQ(d.remaining, 1u);
}

// A ClientCutText message is type 6, three padding bytes, a length and Latin-1 bytes. Each code
// point outside Latin-1 becomes one '?', so a four-byte emoji gives a single '?'. Each ill-formed
// byte also gives a '?'. CR LF becomes LF, and a lone CR and a NUL are kept.
TEST(RfbMessages, ClientCutTextSendsLatin1) {
    struct Case {
        const char* name;
        std::string utf8;
        Bytes latin1;
    };
    const Case cases[] = {
        {"ascii", "plain", bytes_of("plain")},
        {"latin-1 letters", "caf\xC3\xA9 \xC3\xBF", {'c', 'a', 'f', 0xE9, ' ', 0xFF}},
        {"outside latin-1", "\xE2\x82\xAC\xF0\x9F\x98\x80.", bytes_of("??.")},
        {"ill-formed bytes", "a\xFF\xC3", bytes_of("a??")},
        {"line ends", "a\r\nb\nc\r", bytes_of("a\nb\nc\r")},
        {"NUL kept", std::string("a\0b", 3), {'a', 0, 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Wire expected;
        expected.u8(6).fill(3, 0).u32(static_cast<std::uint32_t>(c.latin1.size())).raw(c.latin1);
        EXPECT_EQ(encode_client_cut_text(c.utf8), expected.bytes);
    }
    const Bytes long_text = encode_client_cut_text(std::string(kMaxCutTextBytes + 10, 'x'));
    // Text past the bound is cut: the message holds an 8-byte header plus exactly
    // kMaxCutTextBytes, and its length field says so.
    EXPECT_EQ(long_text.size(), 8 + kMaxCutTextBytes);
    EXPECT_EQ(load_be32(&long_text[4]), kMaxCutTextBytes);
}

// Caps carry one u32 maximum size per format bit, in bit order, and bytes beyond those sizes are
// ignored. Other actions give no sizes. A provide without the text bit gives no text even though
// it carries data.
TEST(ExtendedClipboard, FlagOnlyActionsAndCaps) {
    struct Case {
        const char* name;
        Bytes body;
        std::uint32_t flags;
        std::vector<std::uint32_t> max_sizes;
    };
    Wire caps_data;
    // Sizes for text, rtf and html in that order; rtf is advertised with a size of 0.
    caps_data.u32(20 * 1024 * 1024).u32(0).u32(2048);
    const Case cases[] = {
        {"caps for text, rtf and html",
         server_extended(kCaps | kRequest | kNotify | kProvide | kText | kRtf | kHtml, caps_data.bytes),
         kCaps | kRequest | kNotify | kProvide | kText | kRtf | kHtml,
         {20 * 1024 * 1024, 0, 2048}},
        {"caps with more bytes than sizes",
         server_extended(kCaps | kText, Wire().u32(9).u32(77).bytes),
         kCaps | kText,
         {9}},
        {"request", server_extended(kRequest | kText), kRequest | kText, {}},
        {"peek", server_extended(kPeek), kPeek, {}},
        {"notify", server_extended(kNotify | kText | kHtml), kNotify | kText | kHtml, {}},
        {"notify of an empty clipboard", server_extended(kNotify), kNotify, {}},
        {"provide without text",
         server_extended(kProvide | kHtml, deflated(provided({bytes_of("<b>")}))),
         kProvide | kHtml,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = cut_text(c.body);
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        ASSERT_TRUE(d.event->clipboard.has_value());
        EXPECT_FALSE(d.event->cut_text.has_value());
        EXPECT_EQ(d.event->clipboard->flags, c.flags);
        EXPECT_EQ(d.event->clipboard->max_sizes, c.max_sizes);
        EXPECT_FALSE(d.event->clipboard->text.has_value());
        EXPECT_EQ(d.remaining, 1u);
    }
}

// A provide's data is inflated and the text format's bytes are taken as text. The text ends at its
// first NUL, CR LF becomes LF and ill-formed UTF-8 is repaired with a replacement character.
// Formats after the text are skipped.
TEST(ExtendedClipboard, ProvidedTextIsInflatedToItsNulWithNewlines) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        Bytes plain;
        std::string text;
    };
    const Bytes euro = bytes_of("\xE2\x82\xAC");
    const Case cases[] = {
        {"text", kProvide | kText, provided({bytes_of(std::string("a\r\nb\xE2\x82\xAC\r\n\0", 10))}),
         "a\nb\xE2\x82\xAC\n"},
        {"text then html, html skipped", kProvide | kText | kHtml,
         provided({bytes_of(std::string("hi\0", 3)), bytes_of("<i>hi</i>")}), "hi"},
        {"no NUL", kProvide | kText, provided({bytes_of("end")}), "end"},
        {"ill-formed UTF-8 repaired", kProvide | kText, provided({Bytes{'a', 0xFF, 'b', 0}}),
         "a\xEF\xBF\xBD"
         "b"},
        {"empty", kProvide | kText, provided({Bytes{0}}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is decoded twice, once from the whole stream and once with pieces {1, 3, 2},
        // so that inflation is also run over short reads.
        for (const auto& pieces : {std::vector<std::size_t>{}, std::vector<std::size_t>{1, 3, 2}}) {
            auto d = cut_text(server_extended(c.flags, deflated(c.plain)), pieces);
            ASSERT_TRUE(d.event.ok()) << d.event.error();
            ASSERT_TRUE(d.event->clipboard.has_value());
            EXPECT_EQ(d.event->clipboard->flags, c.flags);
            EXPECT_EQ(d.event->clipboard->text, c.text);
            EXPECT_EQ(d.remaining, 1u);
        }
    }
}

TEST(ExtendedClipboard, InflationStopsAtTheBound) {
    // Sizes far past the bound, compressed to almost nothing: only the bound is inflated and
    // the rest of the compressed bytes are skipped, leaving the stream in step.
    Wire huge;
    huge.u32(16u * 1024 * 1024).fill(16u * 1024 * 1024, 'z');
    Wire lying;
    lying.u32(0xFFFFFFFF).fill(kMaxCutTextBytes + 100, 'y');
    Wire split;  // the bound falls inside a three-byte character
    // The bound falls after the first two bytes of the euro sign, so that partial character is
    // dropped and the text stops one byte short of the bound.
    split.u32(kMaxCutTextBytes + 2).fill(kMaxCutTextBytes - 1, 'x').raw(bytes_of("\xE2\x82\xAC"));
    struct Case {
        const char* name;
        Bytes plain;
        std::string text;
    };
    const Case cases[] = {
        {"16 MiB of text", huge.bytes, std::string(kMaxCutTextBytes, 'z')},
        {"a size of 4 GiB", lying.bytes, std::string(kMaxCutTextBytes, 'y')},
        {"a character cut in two", split.bytes, std::string(kMaxCutTextBytes - 1, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = deflated(c.plain);
        // This keeps the compressed input small, so any text past this size must have come from
        // inflation rather than from bytes on the wire.
        ASSERT_LT(packed.size(), 200000u);
        auto d = cut_text(server_extended(kProvide | kText, packed));
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        EXPECT_EQ(d.event->clipboard->text, c.text);
        EXPECT_EQ(d.remaining, 1u);
    }
}

// Each malformed body fails with its own sentence. A length of -3 is shorter than the four flag
// bytes. Caps with two format bits but one size fail. Announcing 10 text bytes but giving 3 fails.
// So does keeping only the first 5 compressed bytes. A length of -2^31 reaches the end of the
// stream first.
TEST(ExtendedClipboard, MalformedMessagesFail) {
    Bytes packed = deflated(provided({bytes_of("abc")}));
    Bytes corrupt = packed;
    // Setting those bits in the third byte changes the first deflate block's header; the expected
    // result is the zlib error.
    corrupt[2] |= 0x06;  // the first block's type becomes the reserved one
    struct Case {
        const char* name;
        Bytes body;
        const char* error;
    };
    const Case cases[] = {
        {"length -3", Wire().fill(3, 0).s32(-3).fill(3, 0).bytes,
         "RFB extended clipboard message is too short for its flags"},
        {"caps missing a size", server_extended(kCaps | kText | kHtml, Wire().u32(1).bytes),
         "RFB clipboard caps list fewer sizes than formats"},
        {"text shorter than its size", server_extended(kProvide | kText, deflated(Wire().u32(10).text("abc").bytes)),
         "RFB clipboard data is shorter than it announced"},
        {"compressed bytes cut short", server_extended(kProvide | kText, Bytes(packed.begin(), packed.begin() + 5)),
         "RFB clipboard data is cut short"},
        {"not zlib", server_extended(kProvide | kText, bytes_of("not zlib at all")),
         "RFB clipboard data is not a valid zlib stream"},
        {"corrupt zlib", server_extended(kProvide | kText, corrupt), "RFB clipboard data is not a valid zlib stream"},
        {"length -2^31 on a short stream", Wire().fill(3, 0).u32(0x80000000).u32(kNotify).bytes, kEndOfStreamSentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = cut_text(c.body);
        ASSERT_FALSE(d.event.ok());
        EXPECT_EQ(d.event.error(), c.error);
    }
}

// Every proper prefix of a valid message, from zero bytes up to one short of the whole, must fail
// with the end-of-stream sentence and never with another error. No Bell byte is added here, so
// nothing follows the cut.
TEST(ExtendedClipboard, EveryCutFailsAsEndOfStream) {
    const Bytes messages[] = {
        server_extended(kCaps | kText | kHtml, Wire().u32(5).u32(6).bytes),
        server_extended(kProvide | kText, deflated(provided({bytes_of(std::string("cut me\0", 7))}))),
        Wire().fill(3, 0).u32(4).text("abcd").bytes,
    };
    for (const Bytes& m : messages) {
        for (std::size_t cut = 0; cut < m.size(); ++cut) {
            SCOPED_TRACE(cut);
            MemoryReader in(Bytes(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(cut)));
            Framebuffer fb(1, 1);
            DecodeScratch scratch;
            auto r = read_server_message(in, 3, fb, client_pixel_format(), scratch);
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error(), kEndOfStreamSentence);
        }
    }
}

TEST(ExtendedClipboard, EncodersAreByteExact) {
    // Encoders return whole messages, so the type byte 6 is put in front of the server-side body
    // for comparison.
    auto message = [](std::uint32_t flags, const Bytes& data = {}) {
        Bytes out = server_extended(flags, data);
        out.insert(out.begin(), 6);
        return out;
    };
    // Caps advertise caps, request, peek, notify and provide for text alone, with the bound as its
    // one size. The byte lists below pin the exact encoding.
    EXPECT_EQ(encode_clipboard_caps(),
              message(kCaps | kRequest | kPeek | kNotify | kProvide | kText, Wire().u32(kMaxCutTextBytes).bytes));
    EXPECT_EQ(encode_clipboard_caps(), (Bytes{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF8, 0x1F, 0, 0, 1, 0, 0x10, 0, 0}));
    // The true and false notify messages differ only in their last byte, which carries the text
    // bit.
    EXPECT_EQ(encode_clipboard_notify(true), (Bytes{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC, 0x08, 0, 0, 1}));
    EXPECT_EQ(encode_clipboard_notify(false), (Bytes{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC, 0x08, 0, 0, 0}));
    EXPECT_EQ(encode_clipboard_request(), (Bytes{6, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFC, 0x02, 0, 0, 1}));
}

// encode_clipboard_provide turns each LF into CR LF and keeps an existing CR LF as one pair. It
// appends a NUL, counts that NUL in the size, and replaces ill-formed bytes. The echo decodes the
// message with our own reader to check that the round trip restores the original line ends.
TEST(ExtendedClipboard, ProvideSendsCrLfAndANulAndReadsBack) {
    struct Case {
        const char* name;
        std::string utf8;
        Bytes wire;          // the inflated text data
        std::string echoed;  // what our own decoder makes of it
    };
    const Case cases[] = {
        {"newlines", "a\nb\xE2\x82\xAC",
         bytes_of(std::string("\0\0\0\x08"
                              "a\r\nb\xE2\x82\xAC\0",
                              12)),
         "a\nb\xE2\x82\xAC"},
        {"CR LF stays one line end", "a\r\nb",
         bytes_of(std::string("\0\0\0\x05"
                              "a\r\nb\0",
                              9)),
         "a\nb"},
        {"ill-formed repaired", "x\xFF",
         bytes_of(std::string("\0\0\0\x05"
                              "x\xEF\xBF\xBD\0",
                              9)),
         "x\xEF\xBF\xBD"},
        {"empty", "", Bytes{0, 0, 0, 1, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes out = encode_clipboard_provide(c.utf8);
        ASSERT_GE(out.size(), 12u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{6, 0, 0, 0}));
        // The length field is the negative of every byte after the 8-byte header.
        EXPECT_EQ(static_cast<std::int32_t>(load_be32(&out[4])), -static_cast<std::int32_t>(out.size() - 8));
        EXPECT_EQ(load_be32(&out[8]), kProvide | kText);
        // Slack of 16 bytes keeps uncompress from failing for lack of room.
        EXPECT_EQ(inflated(Bytes(out.begin() + 12, out.end()), c.wire.size() + 16), c.wire);

        auto d = cut_text(Bytes(out.begin() + 1, out.end()));
        ASSERT_TRUE(d.event.ok()) << d.event.error();
        EXPECT_EQ(d.event->clipboard->text, c.echoed);
    }

    // Text past the bound is not sent: the data with its NUL fills the bound at most.
    const Bytes out = encode_clipboard_provide(std::string(kMaxCutTextBytes, '\n'));
    const Bytes plain = inflated(Bytes(out.begin() + 12, out.end()), kMaxCutTextBytes + 16);
    // Each LF costs two bytes, so only whole pairs plus the NUL fit. With a bound of 10, for
    // example, four pairs make 8 bytes, the NUL makes 9, and a fifth pair would not fit.
    EXPECT_EQ(load_be32(plain.data()), kMaxCutTextBytes - 1);  // whole CR LF pairs and the NUL
    // The inflated data is the 4-byte size prefix followed by the sized text.
    EXPECT_EQ(plain.size(), 4 + kMaxCutTextBytes - 1);
}

}  // namespace
}  // namespace remote
