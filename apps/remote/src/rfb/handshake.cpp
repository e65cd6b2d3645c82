/*
 * Performs the client side of the RFB opening exchange over a ByteReader and a ByteWriter.
 * rfb_handshake reads the 12-byte version banner, answers with a version chosen from it, and runs
 * security, preferring None over VNC authentication. It then sends a shared ClientInit and reads
 * ServerInit with its size and name limits. Last, it sends the client's pixel format and encoding
 * list. Each step returns the first error from the stream or the server, and nothing after that
 * step is sent.
 */
#include "rfb/handshake.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "core/secret_prompt.h"
#include "platform/base/utf8.h"
#include "rfb/messages.h"
#include "rfb/protocol_numbers.h"
#include "rfb/utf8_text.h"
#include "rfb/vnc_auth.h"

namespace remote {

namespace {

// Accepts an optional '+' followed by decimal digits only. The value is checked after each digit,
// so it is rejected as soon as it passes 255. Example: "003" gives 3, while "256" and "" give
// nothing.
std::optional<std::uint8_t> parse_u8(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

// A u32 length and that many bytes, decoded lossily; text past kMaxReasonBytes is not read.
Result<std::string> read_reason(ByteReader& in) {
    auto length = in.read_u32();
    if (!length) return std::move(length).take_error();
    // Only min(length, kMaxReasonBytes) bytes are allocated and read, so a huge announced length
    // reserves nothing large. Invalid UTF-8 is replaced by to_valid_utf8.
    std::uint32_t kept = std::min(*length, kMaxReasonBytes);
    std::string bytes(kept, '\0');
    if (auto s = in.read_exact({reinterpret_cast<std::uint8_t*>(bytes.data()), kept}); !s)
        return std::move(s).take_error();
    return base::to_valid_utf8(bytes);
}

Status write(ByteWriter& out, const std::vector<std::uint8_t>& bytes) {
    return out.write_all(bytes);
}

Status read_security_result(ByteReader& in) {
    auto result = in.read_u32();
    if (!result) return std::move(result).take_error();
    // Zero means success. Any other value is followed by a reason, and when that reason cannot be
    // read, the generic message is used instead.
    if (*result == 0) return {};
    auto reason = read_reason(in);
    if (!reason) return fail("authentication failed");
    return fail(std::move(reason).value());
}

Result<std::uint8_t> negotiate_security_type(ByteReader& in, ByteWriter& out, RfbVersion version) {
    // In version 3.3 the server alone picks the type and sends it as a 32-bit word; its low byte
    // is used.
    if (version.minor == 3) {
        auto chosen = in.read_u32();
        if (!chosen) return std::move(chosen).take_error();
        return static_cast<std::uint8_t>(*chosen & 0xFF);
    }
    auto count = in.read_u8();
    if (!count) return std::move(count).take_error();
    // An empty list means the server refuses the connection and sends a reason.
    if (*count == 0) {
        auto reason = read_reason(in);
        if (!reason) return std::move(reason).take_error();
        return fail(std::move(reason).value());
    }
    // 255 entries fit any count that a u8 can announce.
    std::array<std::uint8_t, 255> offered{};
    if (auto s = in.read_exact({offered.data(), *count}); !s) return std::move(s).take_error();
    bool none = false;
    bool vnc_auth = false;
    for (std::size_t i = 0; i < *count; ++i) {
        none = none || offered[i] == rfb::security::kNone;
        vnc_auth = vnc_auth || offered[i] == rfb::security::kVncAuth;
    }
    if (!none && !vnc_auth) return fail("no supported VNC security type");
    // None is chosen whenever it is offered, so then no password is asked for.
    std::uint8_t chosen = none ? rfb::security::kNone : rfb::security::kVncAuth;
    if (auto s = write(out, {chosen}); !s) return std::move(s).take_error();
    return chosen;
}

Status run_security(ByteReader& in, ByteWriter& out, RfbVersion version, const VncPasswordSource& password) {
    auto type = negotiate_security_type(in, out, version);
    if (!type) return std::move(type).take_error();
    if (*type == rfb::security::kNone) {
        // With None, only version 3.8 sends a SecurityResult; older versions go straight to
        // initialisation.
        if (version.minor == 8) return read_security_result(in);
        return {};
    }
    if (*type == rfb::security::kVncAuth) {
        VncChallenge challenge{};
        if (auto s = in.read_exact(challenge); !s) return s;
        // The password source is asked only after the challenge arrives. An empty source, or one
        // that returns nothing, fails with kNoPasswordGiven.
        const std::optional<SecretText> secret = password ? password() : std::nullopt;
        if (!secret) return fail(std::string(kNoPasswordGiven));
        VncChallenge response = vnc_auth_response(secret->text(), challenge);
        if (auto s = out.write_all(response); !s) return s;
        return read_security_result(in);
    }
    return fail("unhandled security type " + std::to_string(*type));
}

Result<ServerInit> read_server_init(ByteReader& in) {
    // The fixed part holds the width, the height, a 16-byte pixel format at offset 4 and the name
    // length at offset 20.
    std::array<std::uint8_t, 24> head{};
    if (auto s = in.read_exact(head); !s) return std::move(s).take_error();
    ServerInit init;
    init.width = load_be16(&head[0]);
    init.height = load_be16(&head[2]);
    init.pixel_format = parse_pixel_format(&head[4]);
    std::uint32_t name_length = load_be32(&head[20]);
    // Both limits are checked before the name buffer is allocated, and a framebuffer with zero
    // area is refused as well.
    if (name_length > kMaxDesktopNameBytes) return fail("RFB server name exceeds the 16 KiB limit");
    std::uint64_t area = std::uint64_t{init.width} * init.height;
    if (area == 0 || area > kMaxFramebufferPixels)
        return fail("RFB framebuffer dimensions exceed the 16 megapixel limit");
    std::string name(name_length, '\0');
    if (auto s = in.read_exact({reinterpret_cast<std::uint8_t*>(name.data()), name_length}); !s)
        return std::move(s).take_error();
    init.name = base::to_valid_utf8(name);
    return init;
}

}  // namespace

std::optional<RfbVersion> parse_protocol_version(std::string_view text) {
    if (!base::valid_utf8(text) || !text.starts_with("RFB ")) return std::nullopt;
    // The banner's trailing newline is removed as whitespace, and the rest is split at its first
    // dot. Example: "RFB 003.008\n" gives {3, 8}.
    std::string_view rest = trim_trailing_unicode_space(text.substr(4));
    auto dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto major = parse_u8(rest.substr(0, dot));
    auto minor = parse_u8(rest.substr(dot + 1));
    if (!major || !minor) return std::nullopt;
    return RfbVersion{*major, *minor};
}

// Examples: 3.8 and 4.0 give 3.8, 3.7 gives 3.7, and 3.5 and 2.9 give 3.3.
RfbVersion choose_protocol_version(RfbVersion server) {
    if (server.major < 3) return {3, 3};
    if (server.major > 3 || server.minor >= 8) return {3, 8};
    if (server.minor == 7) return {3, 7};
    return {3, 3};
}

Result<ServerInit> rfb_handshake(ByteReader& in, ByteWriter& out, const std::optional<std::string>& password) {
    // An absent password becomes empty text, so this source always returns a value.
    return rfb_handshake(in, out, [&] { return std::optional<SecretText>(SecretText(password.value_or(""))); });
}

Result<ServerInit> rfb_handshake(ByteReader& in, ByteWriter& out, const VncPasswordSource& password,
                                 const EncodingRequest& encodings) {
    std::array<std::uint8_t, 12> banner{};
    if (auto s = in.read_exact(banner); !s) return std::move(s).take_error();
    auto server = parse_protocol_version({reinterpret_cast<const char*>(banner.data()), banner.size()});
    if (!server) return fail("bad ProtocolVersion");
    RfbVersion version = choose_protocol_version(*server);
    // 13 bytes leave room for snprintf's terminator, but only the 12 banner bytes are sent, for
    // example "RFB 003.008\n".
    char reply[13];
    std::snprintf(reply, sizeof reply, "RFB 003.%03u\n", static_cast<unsigned>(version.minor));
    if (auto s = out.write_all({reinterpret_cast<const std::uint8_t*>(reply), 12}); !s)
        return std::move(s).take_error();

    if (auto s = run_security(in, out, version, password); !s) return std::move(s).take_error();

    // The single byte 1 asks the server to share the desktop with other clients.
    if (auto s = write(out, {1}); !s) return std::move(s).take_error();  // ClientInit, shared
    auto init = read_server_init(in);
    if (!init) return init;

    // SetPixelFormat and SetEncodings are sent only after ServerInit has been read, which is where
    // the normal message phase begins.
    if (auto s = write(out, encode_set_pixel_format(client_pixel_format())); !s) return std::move(s).take_error();
    if (auto s = write(out, encode_set_encodings(encodings_for(encodings))); !s) return std::move(s).take_error();
    return init;
}

}  // namespace remote
