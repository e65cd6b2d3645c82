#pragma once
// The extended clipboard: a cut text message whose length is negative carries flags (formats
// and one action, see rfb::clipboard) and, for some actions, data. Only the text format is
// read and written; its wire form is UTF-8 with "\r\n" line ends and a closing NUL, the
// client's form UTF-8 with "\n".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "rfb/stream.h"

namespace remote {

struct ClipboardMessage {
    // As sent: format bits 0-15, action bits 24-31.
    std::uint32_t flags = 0;
    // Caps: the largest unsolicited size for each format bit set, lowest bit first.
    std::vector<std::uint32_t> max_sizes;
    // Provide: the text format, when the message carries it. Text past kMaxCutTextBytes on the
    // wire is cut at a whole character.
    std::optional<std::string> text;
    bool has(std::uint32_t bit) const { return (flags & bit) != 0; }
};

// The `length` bytes of an extended message (the header already read). A provide's text is
// inflated only up to the bound; the rest of its compressed bytes are skipped unread.
Result<ClipboardMessage> read_extended_clipboard(ByteReader& in, std::uint32_t length);

// ClientCutText messages in the extended form.
// Our caps: text, at most kMaxCutTextBytes unsolicited, and every action.
std::vector<std::uint8_t> encode_clipboard_caps();
// The local clipboard changed: it holds text or, with false, nothing we offer.
std::vector<std::uint8_t> encode_clipboard_notify(bool has_text);
// Asks the server for its text.
std::vector<std::uint8_t> encode_clipboard_request();
// The local text, compressed; text past kMaxCutTextBytes on the wire is not sent.
std::vector<std::uint8_t> encode_clipboard_provide(std::string_view utf8);

}  // namespace remote
