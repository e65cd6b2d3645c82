// Reads the decrypted stream of a device route in pieces chosen by the input. Whatever the
// bytes, the reader never holds more than it was given, every message it yields encodes back
// to the bytes it came from, and a broken stream stays broken.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/link/link_frame_reader.h"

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
            if (consumed + again.size() > given) std::abort();
            // A name longer than the sender would cut is refused, so re-encoding is exact.
            if (!std::equal(again.begin(), again.end(), stream + consumed)) std::abort();
            consumed += again.size();
        }
        if (!broken && reader.buffered() != given - consumed) std::abort();
    }
    if (broken && (reader.buffered() != 0 || reader.next())) std::abort();
    return 0;
}
