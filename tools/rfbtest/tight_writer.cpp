/*
 * Produces the server's half of the Tight encoding for tests: rectangle bodies for fill, JPEG and
 * basic compression. A packed pixel carries R in the low byte, then G, then B. It goes on the wire
 * as those three bytes. `TightWriter` keeps four deflate streams whose dictionaries carry over
 * from one rectangle to the next, matching a client that keeps its four inflate streams. `basic`
 * writes the control byte and the filter header, filters the pixels, and passes the result to
 * `data`. `data` either sends the filtered bytes as they are or deflates them behind a compact
 * length.
 */
#include "tools/rfbtest/tight_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>  // after cstdio, which it needs
#include <stdexcept>

namespace rfbtest {

namespace {

// Writes the low three bytes, low first, so a packed R, G, B, A value goes out as R, G, B and the
// alpha byte is dropped.
void put_tpixel(Bytes& out, std::uint32_t packed) {
    out.push_back(static_cast<std::uint8_t>(packed));
    out.push_back(static_cast<std::uint8_t>(packed >> 8));
    out.push_back(static_cast<std::uint8_t>(packed >> 16));
}

std::uint8_t channel(std::uint32_t packed, unsigned c) {
    return static_cast<std::uint8_t>(packed >> (8 * c));
}

}  // namespace

// Example: 300 becomes 0xAC 0x02 (44 with the continuation bit, then 2). 20000 becomes 0xA0 0x9C
// 0x01. The third byte takes bits 14 and up without a continuation bit.
Bytes tight_compact_length(std::uint32_t n) {
    Bytes out{static_cast<std::uint8_t>(n & 0x7F)};
    if (n > 0x7F) {
        out.back() |= 0x80;
        out.push_back(static_cast<std::uint8_t>((n >> 7) & 0x7F));
        if (n > 0x3FFF) {
            out.back() |= 0x80;
            out.push_back(static_cast<std::uint8_t>(n >> 14));
        }
    }
    return out;
}

Bytes encode_jpeg(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer here; it is copied into `out` and released with free at
    // the end.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t{width} * 3);
    while (info.next_scanline < height) {
        for (unsigned x = 0; x < width; ++x)
            for (unsigned c = 0; c < 3; ++c) row[x * 3 + c] = channel(pixels[info.next_scanline * width + x], c);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TightWriter::TightWriter(int level) {
    for (z_stream& z : streams_)
        if (deflateInit(&z, level) != Z_OK) throw std::runtime_error("deflateInit");
}

TightWriter::~TightWriter() {
    for (z_stream& z : streams_) deflateEnd(&z);
}

Bytes TightWriter::fill(std::uint32_t packed) const {
    Bytes out{0x80};
    put_tpixel(out, packed);
    return out;
}

Bytes TightWriter::jpeg(const Bytes& image) const {
    Bytes out{0x90};
    const Bytes length = tight_compact_length(static_cast<std::uint32_t>(image.size()));
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), image.begin(), image.end());
    return out;
}

Bytes TightWriter::data(unsigned stream, const Bytes& filtered) {
    // Filtered data under 12 bytes goes out raw, with no length and without touching the stream's
    // dictionary.
    if (filtered.size() < 12) return filtered;
    z_stream& z = streams_.at(stream);
    // Sized for the filtered input, plus 1%, plus 64 bytes, so one deflate call can take all the
    // input; if any input remains it throws instead.
    Bytes packed(filtered.size() + filtered.size() / 100 + 64);
    z.next_in = const_cast<Bytef*>(filtered.data());
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    // Z_SYNC_FLUSH ends the output on a byte boundary, so the client can inflate this rectangle at
    // once while the stream's history is kept for the next one.
    if (deflate(&z, Z_SYNC_FLUSH) != Z_OK || z.avail_in != 0) throw std::runtime_error("deflate");
    packed.erase(packed.end() - z.avail_out, packed.end());
    Bytes out = tight_compact_length(static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

Bytes TightWriter::basic(const std::vector<std::uint32_t>& px, unsigned width, unsigned height, TightFilter filter,
                         unsigned stream, std::uint8_t reset, bool explicit_copy) {
    for (unsigned i = 0; i < 4; ++i)
        if (reset & (1u << i)) deflateReset(&streams_[i]);
    const bool named = filter != TightFilter::Copy || explicit_copy;
    // High nibble: stream number plus 4 when a filter id follows; low nibble: the reset bits.
    // Example: stream 1, palette, no reset gives 0x50.
    Bytes out{static_cast<std::uint8_t>(((stream | (named ? 4u : 0u)) << 4) | reset)};
    Bytes filtered;
    if (filter == TightFilter::Copy) {
        if (named) out.push_back(0);
        for (std::uint32_t p : px) put_tpixel(filtered, p);
    } else if (filter == TightFilter::Palette) {
        std::vector<std::uint32_t> palette;
        for (std::uint32_t p : px)
            if (std::find(palette.begin(), palette.end(), p) == palette.end()) palette.push_back(p);
        // Colours are deduplicated in first-seen order, and the palette count byte holds size
        // minus one, so 256 is the most it can express.
        if (palette.size() > 256) throw std::runtime_error("palette of more than 256 colours");
        out.push_back(1);
        out.push_back(static_cast<std::uint8_t>(palette.size() - 1));
        for (std::uint32_t p : palette) put_tpixel(out, p);
        auto index = [&](std::uint32_t p) {
            return static_cast<std::uint8_t>(std::find(palette.begin(), palette.end(), p) - palette.begin());
        };
        for (unsigned y = 0; y < height; ++y) {
            // Two or fewer colours use one bit per pixel, most significant bit first, with each
            // row padded to whole bytes; a width of 10 takes 2 bytes per row.
            if (palette.size() <= 2) {
                for (unsigned x = 0; x < width; ++x) {
                    if (x % 8 == 0) filtered.push_back(0);
                    filtered.back() |= static_cast<std::uint8_t>(index(px[y * width + x]) << (7 - x % 8));
                }
            } else {
                for (unsigned x = 0; x < width; ++x) filtered.push_back(index(px[y * width + x]));
            }
        }
    } else {
        out.push_back(2);
        // Neighbours outside the image count as 0, so the first pixel is stored as its own value.
        auto at = [&](int x, int y, unsigned c) -> int {
            return x < 0 || y < 0 ? 0 : channel(px[static_cast<unsigned>(y) * width + static_cast<unsigned>(x)], c);
        };
        for (int y = 0; y < static_cast<int>(height); ++y)
            for (int x = 0; x < static_cast<int>(width); ++x)
                for (unsigned c = 0; c < 3; ++c) {
                    // Prediction is left plus up minus up-left, clamped to 0..255. Example: 100 +
                    // 120 - 90 = 130, so a value of 140 is stored as 10. Negative differences wrap
                    // modulo 256.
                    const int guess = std::clamp(at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c), 0, 255);
                    filtered.push_back(static_cast<std::uint8_t>(at(x, y, c) - guess));
                }
    }
    const Bytes sent = data(stream, filtered);
    out.insert(out.end(), sent.begin(), sent.end());
    return out;
}

}  // namespace rfbtest
