/*
 * Encodes and decodes the LinkMessage variant. Writer leaves four bytes for the length, writes the
 * kind byte and big-endian fields, and finish fills the length in. Reader consumes the same fields
 * from a frame body and returns false rather than reading past its end. encode_link_message picks
 * Writer calls by the variant's type, while decode_link_message reads the kind byte, hands the
 * rest to read_body and read_input, and demands that nothing be left over. The field order in each
 * encode branch must match the corresponding read_body case.
 */
#include "host/link/link_messages.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host/link/peer_name.h"

namespace host {
namespace {

// Wire values of the kind byte. The range check in decode_link_message uses Close as the highest
// value.
enum class Kind : std::uint8_t {
    ConsentRequest = 1,
    ConsentAnswer = 2,
    Surface = 3,
    Picture = 4,
    Input = 5,
    IntraRequest = 6,
    Revoke = 7,
    Close = 8,
};

// Values of the first byte of an input body; read_input treats any other value as malformed.
enum class InputKind : std::uint8_t { PointerMove = 1, Button = 2, Key = 3, Engage = 4 };

class Writer {
public:
    explicit Writer(Kind kind) {
        bytes_.resize(kLinkFrameHeader);
        u8(static_cast<std::uint8_t>(kind));
    }
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    // Doubles travel as their IEEE bits, high word first, so NaN and infinities survive encoding;
    // read_input rejects them for pointer moves.
    void f64(double v) {
        const auto bits = std::bit_cast<std::uint64_t>(v);
        u32(static_cast<std::uint32_t>(bits >> 32));
        u32(static_cast<std::uint32_t>(bits));
    }
    void raw(std::span<const std::uint8_t> v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    // The length counts everything after the header, kind byte included: a ConsentAnswer that
    // allows gives 00 00 00 02 02 01.
    std::vector<std::uint8_t> finish() && {
        const auto length = static_cast<std::uint32_t>(bytes_.size() - kLinkFrameHeader);
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        return std::move(bytes_);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool u8(std::uint8_t& v) {
        if (bytes_.empty()) return false;
        v = bytes_[0];
        bytes_ = bytes_.subspan(1);
        return true;
    }
    // Nothing is consumed when fewer than four bytes remain, so a failed read leaves the position
    // unchanged.
    bool u32(std::uint32_t& v) {
        if (bytes_.size() < 4) return false;
        v = (std::uint32_t{bytes_[0]} << 24) | (std::uint32_t{bytes_[1]} << 16) | (std::uint32_t{bytes_[2]} << 8) |
            bytes_[3];
        bytes_ = bytes_.subspan(4);
        return true;
    }
    bool f64(double& v) {
        std::uint32_t high = 0, low = 0;
        if (!u32(high) || !u32(low)) return false;
        v = std::bit_cast<double>((std::uint64_t{high} << 32) | low);
        return true;
    }
    // Only 0 and 1 are accepted, so each bool has a single encoding and decoded values compare
    // equal to what was sent.
    bool flag(bool& v) {
        std::uint8_t b = 0;
        if (!u8(b) || b > 1) return false;
        v = b == 1;
        return true;
    }
    // Takes everything left. It is used for the variable-length name of a ConsentRequest and the
    // bytes of a picture, which therefore must come last in their bodies.
    std::span<const std::uint8_t> rest() {
        auto all = bytes_;
        bytes_ = {};
        return all;
    }
    bool done() const { return bytes_.empty(); }

private:
    std::span<const std::uint8_t> bytes_;
};

void write_input(Writer& w, const DeviceInput& input) {
    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, DeviceInput::PointerMove>) {
                w.u8(static_cast<std::uint8_t>(InputKind::PointerMove));
                w.f64(body.x);
                w.f64(body.y);
            } else if constexpr (std::is_same_v<T, DeviceInput::Engage>) {
                w.u8(static_cast<std::uint8_t>(InputKind::Engage));
                w.u8(body.value);
            } else {
                // Button and Key share one layout: pressed as 0 or 1, then the 32-bit code.
                w.u8(static_cast<std::uint8_t>(std::is_same_v<T, DeviceInput::Button> ? InputKind::Button
                                                                                      : InputKind::Key));
                w.u8(body.pressed ? 1 : 0);
                w.u32(body.code);
            }
        },
        input.body);
}

std::optional<DeviceInput> read_input(Reader& r) {
    std::uint8_t kind = 0;
    if (!r.u8(kind)) return std::nullopt;
    switch (static_cast<InputKind>(kind)) {
        case InputKind::PointerMove: {
            DeviceInput::PointerMove move;
            // Non-finite coordinates are refused, so a decoded pointer position is always finite.
            if (!r.f64(move.x) || !r.f64(move.y) || !std::isfinite(move.x) || !std::isfinite(move.y)) {
                return std::nullopt;
            }
            return DeviceInput{move};
        }
        case InputKind::Button: {
            DeviceInput::Button button;
            if (!r.flag(button.pressed) || !r.u32(button.code)) return std::nullopt;
            return DeviceInput{button};
        }
        case InputKind::Key: {
            DeviceInput::Key key;
            if (!r.flag(key.pressed) || !r.u32(key.code)) return std::nullopt;
            return DeviceInput{key};
        }
        case InputKind::Engage: {
            DeviceInput::Engage engage;
            // Any byte value is accepted for engage.
            if (!r.u8(engage.value)) return std::nullopt;
            return DeviceInput{engage};
        }
    }
    // Reached for an input kind byte outside the enum.
    return std::nullopt;
}

std::optional<LinkMessage> read_body(Kind kind, Reader& r) {
    switch (kind) {
        case Kind::ConsentRequest: {
            auto name = r.rest();
            // A name over kMaxPeerName bytes is malformed rather than cut. The encoder trims to
            // the same limit, so its own output always passes this check.
            if (name.size() > kMaxPeerName) return std::nullopt;
            return ConsentRequest{
                printable_peer_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()))};
        }
        case Kind::ConsentAnswer: {
            ConsentAnswer answer;
            if (!r.flag(answer.allowed)) return std::nullopt;
            return answer;
        }
        case Kind::Surface: {
            SurfaceMessage surface;
            if (!r.u32(surface.width) || !r.u32(surface.height)) return std::nullopt;
            return surface;
        }
        case Kind::Picture: {
            PictureMessage picture;
            if (!r.u32(picture.sequence) || !r.flag(picture.intra)) return std::nullopt;
            auto bytes = r.rest();
            // A picture must carry at least one byte of payload.
            if (bytes.empty()) return std::nullopt;
            picture.bytes.assign(bytes.begin(), bytes.end());
            return picture;
        }
        case Kind::Input: {
            auto input = read_input(r);
            if (!input) return std::nullopt;
            return InputMessage{*input};
        }
        // These kinds carry no fields; the done() check in decode_link_message rejects any extra
        // byte after the kind.
        case Kind::IntraRequest: return IntraRequest{};
        case Kind::Revoke: return RevokeMessage{};
        case Kind::Close: return CloseMessage{};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> encode_link_message(const LinkMessage& message) {
    return std::visit(
        [](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, ConsentRequest>) {
                Writer w(Kind::ConsentRequest);
                const std::string_view name = std::string_view(m.name).substr(0, kMaxPeerName);
                w.raw({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
                return std::move(w).finish();
            } else if constexpr (std::is_same_v<T, ConsentAnswer>) {
                Writer w(Kind::ConsentAnswer);
                w.u8(m.allowed ? 1 : 0);
                return std::move(w).finish();
            } else if constexpr (std::is_same_v<T, SurfaceMessage>) {
                Writer w(Kind::Surface);
                w.u32(m.width);
                w.u32(m.height);
                return std::move(w).finish();
            } else if constexpr (std::is_same_v<T, PictureMessage>) {
                Writer w(Kind::Picture);
                w.u32(m.sequence);
                w.u8(m.intra ? 1 : 0);
                w.raw(m.bytes);
                return std::move(w).finish();
            } else if constexpr (std::is_same_v<T, InputMessage>) {
                Writer w(Kind::Input);
                write_input(w, m.input);
                return std::move(w).finish();
            } else if constexpr (std::is_same_v<T, IntraRequest>) {
                // finish is called on a temporary here, which its rvalue qualifier allows without
                // std::move.
                return Writer(Kind::IntraRequest).finish();
            } else if constexpr (std::is_same_v<T, RevokeMessage>) {
                return Writer(Kind::Revoke).finish();
            } else {
                return Writer(Kind::Close).finish();
            }
        },
        message);
}

base::Result<LinkMessage> decode_link_message(std::span<const std::uint8_t> body) {
    Reader r(body);
    std::uint8_t kind = 0;
    if (!r.u8(kind)) return base::fail("The device sent an empty message");
    // Checked here so read_body only ever sees a named enumerator.
    if (kind < 1 || kind > static_cast<std::uint8_t>(Kind::Close)) {
        return base::fail("The device sent a message of unknown kind " + std::to_string(kind));
    }
    auto message = read_body(static_cast<Kind>(kind), r);
    // Trailing bytes make a message malformed even when its fields parsed, so each message has
    // exactly one byte form.
    if (!message || !r.done()) {
        return base::fail("The device sent a malformed message of kind " + std::to_string(kind));
    }
    return std::move(*message);
}

}  // namespace host
