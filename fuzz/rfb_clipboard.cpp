// The inside of an extended clipboard provide: the bytes a hostile server compresses, which
// the message fuzzer rarely reaches through zlib. Also our own provide read back.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/invariant.h"
#include "platform/base/utf8.h"
#include "rfb/cut_text.h"
#include "rfb/extended_clipboard.h"
#include "rfb/framebuffer_update.h"
#include "rfb/protocol_numbers.h"

namespace {

remote::Result<remote::ServerEvent> decode_cut_text(const std::vector<std::uint8_t>& body) {
    remote::MemoryReader in(body);
    remote::Framebuffer fb(1, 1);
    remote::DecodeScratch scratch;
    auto event = remote::read_server_message(in, remote::rfb::server_message::kServerCutText, fb,
                                             remote::client_pixel_format(), scratch);
    if (event) remote::invariant(in.remaining() == 0, "a decoded message is consumed whole");
    return event;
}

// What a text becomes on its way through provide and back: repaired, ended at a NUL, "\n" lines.
std::string expected_echo(const std::uint8_t* data, std::size_t size) {
    std::string text = base::to_valid_utf8({reinterpret_cast<const char*>(data), size});
    text = text.substr(0, text.find('\0'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte gives the format bits of the provide; the rest is its content, compressed
    // here as the server would.
    if (size == 0) return 0;
    const std::uint32_t flags = remote::rfb::clipboard::kProvide | (data[0] & 0x1F);
    uLongf packed_size = compressBound(static_cast<uLong>(size - 1));
    std::vector<std::uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, data + 1, static_cast<uLong>(size - 1), 1) != Z_OK) return 0;
    packed.resize(packed_size);

    std::vector<std::uint8_t> body{0, 0, 0};
    remote::store_be32(body, static_cast<std::uint32_t>(-static_cast<std::int32_t>(4 + packed.size())));
    remote::store_be32(body, flags);
    body.insert(body.end(), packed.begin(), packed.end());
    auto event = decode_cut_text(body);
    if (event && event->clipboard && event->clipboard->text) {
        remote::invariant(base::valid_utf8(*event->clipboard->text), "clipboard text is valid UTF-8");
        remote::invariant(event->clipboard->text->find('\0') == std::string::npos, "the text ends at its NUL");
    }

    if (size > remote::kMaxCutTextBytes / 4) return 0;  // the echo below holds below the bound
    const std::vector<std::uint8_t> ours =
        remote::encode_clipboard_provide({reinterpret_cast<const char*>(data), size});
    auto echo = decode_cut_text({ours.begin() + 1, ours.end()});
    remote::invariant(echo.ok() && echo->clipboard && echo->clipboard->text, "our provide decodes");
    remote::invariant(*echo->clipboard->text == expected_echo(data, size), "our provide reads back as sent");
    return 0;
}
