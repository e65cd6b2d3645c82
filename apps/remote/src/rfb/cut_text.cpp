/*
 * Converts clipboard text between UTF-8 and the Latin-1 bytes of cut-text messages, with "\r\n"
 * reduced to "\n" in both directions. Incoming text is read in 64 KiB pieces up to the cap, and
 * the rest of the message is skipped.
 */
#include "rfb/cut_text.h"

#include <algorithm>
#include <span>

#include "platform/base/utf8.h"
#include "rfb/protocol_numbers.h"

namespace remote {

namespace {

constexpr std::size_t kReadPieceBytes = 64 * 1024;

}  // namespace

// With a length of 3 MiB, 1 MiB is read and kept and 2 MiB is skipped.
Result<std::string> read_latin1_cut_text(ByteReader& in, std::uint32_t length) {
    const std::uint32_t kept = std::min(length, kMaxCutTextBytes);
    // Grown as bytes arrive, so a length the stream does not live up to costs nothing.
    std::vector<std::uint8_t> latin1;
    while (latin1.size() < kept) {
        const std::size_t at = latin1.size();
        latin1.resize(at + std::min<std::size_t>(kept - at, kReadPieceBytes));
        if (auto s = in.read_exact(std::span(latin1).subspan(at)); !s) return std::move(s).take_error();
    }
    if (auto s = in.skip(length - kept); !s) return std::move(s).take_error();
    std::string text;
    text.reserve(latin1.size());
    for (std::size_t i = 0; i < latin1.size(); ++i) {
        // The CR of each CR LF pair is dropped. Every other byte is appended as the code point of
        // the same value, which is how Latin-1 maps to Unicode.
        if (latin1[i] == '\r' && i + 1 < latin1.size() && latin1[i + 1] == '\n') continue;
        base::append_utf8(text, latin1[i]);
    }
    return text;
}

std::vector<std::uint8_t> encode_client_cut_text(std::string_view utf8) {
    std::vector<std::uint8_t> latin1;
    // The loop stops as soon as 1 MiB of Latin-1 bytes have been produced, so the rest of the text
    // is never decoded.
    for (std::size_t i = 0; i < utf8.size() && latin1.size() < kMaxCutTextBytes;) {
        const base::Utf8Step step = base::decode_utf8_at(utf8, i);
        i += step.length;
        if (step.code_point == U'\r' && i < utf8.size() && utf8[i] == '\n') continue;
        // An ill-formed sequence gives no code point and becomes '?'. "é" becomes the byte E9, and
        // "€" becomes '?'.
        const char32_t c = step.code_point.value_or(U'?');
        latin1.push_back(c <= 0xFF ? static_cast<std::uint8_t>(c) : '?');
    }
    // The message type is followed by three padding bytes, then the big-endian 32-bit length and
    // the text.
    std::vector<std::uint8_t> out{rfb::client_message::kClientCutText, 0, 0, 0};
    store_be32(out, static_cast<std::uint32_t>(latin1.size()));
    out.insert(out.end(), latin1.begin(), latin1.end());
    return out;
}

}  // namespace remote
