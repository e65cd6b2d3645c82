// Reads the decrypted stream of a device route in pieces chosen by the input. Whatever the
// bytes, the reader never holds more than it was given, every message it yields encodes back
// to the bytes it came from (a given name arrives printable instead), and a broken stream
// stays broken.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <variant>
#include <vector>

#include "host/link/link_frame_reader.h"
#include "host/link/peer_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the piece size, the rest is the stream.
    const std::size_t piece = 1 + data[0] % 64;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;
    host::LinkFrameReader reader;
    std::size_t given = 0, consumed = 0;
    bool broken = false;
    for (std::size_t at = 0; at < length && !broken; at += piece) {
        const std::size_t n = std::min(piece, length - at);
        if (!reader.append({stream + at, n})) {
            broken = true;
            break;
        }
        given += n;
        while (true) {
            auto next = reader.next();
            if (!next) {
                broken = true;
                break;
            }
            if (!*next) break;
            const std::vector<std::uint8_t> again = host::encode_link_message(**next);
            if (consumed + host::kLinkFrameHeader > given) std::abort();
            const std::uint8_t* h = stream + consumed;
            const std::size_t frame = host::kLinkFrameHeader + ((std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) |
                                                                (std::size_t{h[2]} << 8) | std::size_t{h[3]});
            if (consumed + frame > given) std::abort();
            if (const auto* request = std::get_if<host::ConsentRequest>(&**next)) {
                // A given name arrives printable, so it may not encode back to its bytes.
                if (host::printable_peer_name(request->name) != request->name) std::abort();
            } else if (again.size() != frame || !std::equal(again.begin(), again.end(), h)) {
                std::abort();
            }
            consumed += frame;
        }
        if (!broken && reader.buffered() != given - consumed) std::abort();
    }
    if (broken && (reader.buffered() != 0 || reader.next())) std::abort();
    return 0;
}
