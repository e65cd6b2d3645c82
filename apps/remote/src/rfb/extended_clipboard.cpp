/*
 * Reads and writes the extended clipboard form of cut text messages. read_extended_clipboard takes
 * the flags, then either reads the caps sizes or inflates a provided text through Inflater.
 * Inflater pulls compressed bytes from the reader in pieces of up to 16 KiB and never reads past
 * the message's length. Whatever is not consumed is skipped, so the reader ends at the next
 * message. The encoders build the negative-length header in extended_message; for provide they
 * turn "\n" into "\r\n", add a NUL and zlib-compress the text behind its 4-byte size.
 */
#include "rfb/extended_clipboard.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "core/invariant.h"
#include "platform/base/utf8.h"
#include "rfb/cut_text.h"
#include "rfb/protocol_numbers.h"

namespace remote {

namespace {

// The wire text grows by at most this much per step, so memory follows what actually inflated.
constexpr std::size_t kInflatePieceBytes = 64 * 1024;

constexpr std::uint32_t kEveryAction =
    rfb::clipboard::kRequest | rfb::clipboard::kPeek | rfb::clipboard::kNotify | rfb::clipboard::kProvide;

// Inflates a zlib stream of a known compressed length from the reader, a piece at a time.
class Inflater {
public:
    // When inflateInit fails, started_ stays false: read then fails and the destructor skips
    // inflateEnd.
    Inflater(ByteReader& in, std::uint64_t compressed) : in_(in), left_(compressed) {
        started_ = inflateInit(&stream_) == Z_OK;
    }
    ~Inflater() {
        if (started_) inflateEnd(&stream_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Exactly out.size() inflated bytes.
    Status read(std::span<std::uint8_t> out) {
        if (!started_) return fail("zlib could not start inflating the clipboard");
        stream_.next_out = out.data();
        stream_.avail_out = static_cast<uInt>(out.size());
        // Each pass refills the input once zlib has used it all, taking min(left_, 16384) bytes,
        // so no byte past the compressed length is read.
        while (stream_.avail_out > 0) {
            // The stream ended while output is still wanted: the announced size was larger than
            // the data.
            if (ended_) return fail("RFB clipboard data is shorter than it announced");
            if (stream_.avail_in == 0) {
                if (left_ == 0) return fail("RFB clipboard data is cut short");
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, input_.size()));
                if (auto s = in_.read_exact({input_.data(), n}); !s) return s;
                left_ -= n;
                stream_.next_in = input_.data();
                stream_.avail_in = static_cast<uInt>(n);
            }
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                return fail("RFB clipboard data is not a valid zlib stream");
            }
        }
        return {};
    }

    // Drops the compressed bytes not yet read.
    Status skip_rest() {
        // Bytes already pulled into input_ are no longer counted in left_, so only bytes never
        // read from the stream are skipped.
        const std::uint64_t n = std::exchange(left_, 0);
        return in_.skip(n);
    }

private:
    ByteReader& in_;
    std::uint64_t left_;
    z_stream stream_{};
    bool started_ = false;
    bool ended_ = false;
    std::array<std::uint8_t, 16 * 1024> input_{};
};

// Drops the last character when a cut left only its first bytes.
void drop_split_character(std::string& text) {
    std::size_t lead = text.size();
    std::size_t continuations = 0;
    // Steps back over at most three continuation bytes (10xxxxxx). Example: a text ending E2 82
    // gives continuations 1, and lead byte E2 needs 3 > 2, so both bytes are dropped.
    while (lead > 0 && continuations < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) {
        --lead;
        ++continuations;
    }
    // The text is empty or only continuation bytes: there is no lead byte to judge, so nothing is
    // dropped.
    if (lead == 0) return;
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t needed = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    if (needed > continuations + 1) text.resize(lead - 1);
}

// The wire's text (up to its NUL, "\r\n" line ends) as valid UTF-8 with "\n".
std::string from_wire_text(std::string wire, bool cut) {
    // A NUL ends the text; when one is found, the cut came after it and no partial character
    // remains.
    if (auto nul = wire.find('\0'); nul != std::string::npos) {
        wire.resize(nul);
    } else if (cut) {
        drop_split_character(wire);
    }
    std::string text;
    text.reserve(wire.size());
    for (std::size_t i = 0; i < wire.size(); ++i) {
        // Only the \r of a "\r\n" pair is dropped; a lone \r is kept.
        if (wire[i] == '\r' && i + 1 < wire.size() && wire[i + 1] == '\n') continue;
        text.push_back(wire[i]);
    }
    return base::to_valid_utf8(text);
}

Result<std::string> read_provided_text(ByteReader& in, std::uint64_t compressed) {
    Inflater inflater(in, compressed);
    std::array<std::uint8_t, 4> size{};
    if (auto s = inflater.read(size); !s) return std::move(s).take_error();
    const std::uint32_t announced = load_be32(size.data());
    // Only up to kMaxCutTextBytes of the announced size is inflated; kept < announced later tells
    // from_wire_text that the text was cut.
    const std::uint32_t kept = std::min(announced, kMaxCutTextBytes);
    // Grown as the data inflates, so a size the stream does not live up to costs nothing.
    std::string wire;
    while (wire.size() < kept) {
        const std::size_t at = wire.size();
        wire.resize(at + std::min<std::size_t>(kept - at, kInflatePieceBytes));
        if (auto s = inflater.read({reinterpret_cast<std::uint8_t*>(wire.data()) + at, wire.size() - at}); !s)
            return std::move(s).take_error();
    }
    // Other formats and whatever the server compressed past the bound are never inflated.
    if (auto s = inflater.skip_rest(); !s) return std::move(s).take_error();
    return from_wire_text(std::move(wire), kept < announced);
}

// Type, three padding bytes, then the length as the two's complement of 4 + data size, which marks
// the extended form. Flags alone give -4, sent as 0xFFFFFFFC.
std::vector<std::uint8_t> extended_message(std::uint32_t flags, std::span<const std::uint8_t> data = {}) {
    const std::uint64_t length = 4 + data.size();
    invariant(length <= 0x7FFFFFFF, "an extended clipboard message fits its signed length");
    std::vector<std::uint8_t> out{rfb::client_message::kClientCutText, 0, 0, 0};
    store_be32(out, static_cast<std::uint32_t>(-static_cast<std::int64_t>(length)));
    store_be32(out, flags);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

Result<ClipboardMessage> read_extended_clipboard(ByteReader& in, std::uint32_t length) {
    // `length` counts the 4 flag bytes plus everything after them.
    if (length < 4) return fail("RFB extended clipboard message is too short for its flags");
    ClipboardMessage message;
    auto flags = in.read_u32();
    if (!flags) return std::move(flags).take_error();
    message.flags = *flags;
    std::uint64_t rest = length - 4;

    if (message.has(rfb::clipboard::kCaps)) {
        // One size per format bit set: text plus one other format gives 2 sizes, 8 bytes.
        const auto formats = static_cast<std::size_t>(std::popcount(message.flags & rfb::clipboard::kFormatMask));
        if (rest < formats * 4) return fail("RFB clipboard caps list fewer sizes than formats");
        message.max_sizes.resize(formats);
        for (std::uint32_t& size : message.max_sizes) {
            auto value = in.read_u32();
            if (!value) return std::move(value).take_error();
            size = *value;
        }
        rest -= formats * 4;
    } else if (message.has(rfb::clipboard::kProvide) && message.has(rfb::clipboard::kText)) {
        // Text is the lowest format bit, so it comes first in the stream.
        auto text = read_provided_text(in, rest);
        if (!text) return std::move(text).take_error();
        message.text = std::move(text).value();
        // read_provided_text consumed or skipped all of `rest`.
        rest = 0;
    }
    // Skips what the branches left, such as caps data past the sizes, or the whole data of any
    // other action, so the reader stays aligned on the next message.
    if (auto s = in.skip(rest); !s) return std::move(s).take_error();
    return message;
}

std::vector<std::uint8_t> encode_clipboard_caps() {
    std::vector<std::uint8_t> sizes;
    store_be32(sizes, kMaxCutTextBytes);
    // One size, since text is the only format bit set.
    return extended_message(rfb::clipboard::kCaps | kEveryAction | rfb::clipboard::kText, sizes);
}

std::vector<std::uint8_t> encode_clipboard_notify(bool has_text) {
    return extended_message(rfb::clipboard::kNotify | (has_text ? rfb::clipboard::kText : 0));
}

std::vector<std::uint8_t> encode_clipboard_request() {
    return extended_message(rfb::clipboard::kRequest | rfb::clipboard::kText);
}

std::vector<std::uint8_t> encode_clipboard_provide(std::string_view utf8) {
    std::string wire;
    for (std::size_t i = 0; i < utf8.size();) {
        const base::Utf8Step step = base::decode_utf8_at(utf8, i);
        std::string piece;
        if (step.code_point == U'\n') {
            piece = "\r\n";
        } else if (step.code_point == U'\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') {
            piece = "";
        } else {
            // An undecodable sequence is written as U+FFFD.
            base::append_utf8(piece, step.code_point.value_or(0xFFFD));
        }
        // Stops before a whole character that would leave no room for the NUL, so the wire never
        // holds a split character.
        if (wire.size() + piece.size() + 1 > kMaxCutTextBytes) break;  // 1: the closing NUL
        wire += piece;
        i += step.length;
    }
    wire.push_back('\0');

    std::vector<std::uint8_t> plain;
    // The size prefix counts the closing NUL.
    store_be32(plain, static_cast<std::uint32_t>(wire.size()));
    plain.insert(plain.end(), wire.begin(), wire.end());
    uLongf packed_size = compressBound(static_cast<uLong>(plain.size()));
    std::vector<std::uint8_t> packed(packed_size);
    const int result =
        compress2(packed.data(), &packed_size, plain.data(), static_cast<uLong>(plain.size()), Z_DEFAULT_COMPRESSION);
    invariant(result == Z_OK, "zlib compresses into a buffer of its own bound");
    packed.resize(packed_size);
    return extended_message(rfb::clipboard::kProvide | rfb::clipboard::kText, packed);
}

}  // namespace remote
