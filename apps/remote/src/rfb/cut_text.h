#pragma once
// Plain cut text: ServerCutText and ClientCutText carry Latin-1 with "\n" line ends.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "rfb/stream.h"

namespace remote {

// The most clipboard text taken in or sent out, in wire bytes; a server's text past it is
// read and dropped, never held.
inline constexpr std::uint32_t kMaxCutTextBytes = 1024 * 1024;

// `length` Latin-1 bytes (the ServerCutText header already read) as UTF-8 with "\n" line
// ends; only the first kMaxCutTextBytes are kept.
Result<std::string> read_latin1_cut_text(ByteReader& in, std::uint32_t length);

// ClientCutText of UTF-8 text: a character outside Latin-1 (or an ill-formed byte) becomes
// '?', "\r\n" becomes "\n", and text past kMaxCutTextBytes is not sent.
std::vector<std::uint8_t> encode_client_cut_text(std::string_view utf8);

}  // namespace remote
