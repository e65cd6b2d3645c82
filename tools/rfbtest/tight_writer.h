#pragma once
// The server's side of Tight for tests, fuzz seeds and benchmarks: rectangle bodies in the
// client's pixel format (three-byte pixels), the four deflate streams kept across rectangles.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <vector>

namespace rfbtest {

using Bytes = std::vector<std::uint8_t>;

enum class TightFilter { Copy, Palette, Gradient };

// The compact length: seven bits a byte, low bits first, the third byte whole.
Bytes tight_compact_length(std::uint32_t n);

// Packed R, G, B, A pixels, row after row, as a baseline JPEG of the given quality.
Bytes encode_jpeg(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height, int quality);

class TightWriter {
public:
    explicit TightWriter(int level = Z_DEFAULT_COMPRESSION);
    ~TightWriter();
    TightWriter(const TightWriter&) = delete;
    TightWriter& operator=(const TightWriter&) = delete;

    Bytes fill(std::uint32_t packed) const;
    Bytes jpeg(const Bytes& image) const;
    // Pixels through a filter and stream; `reset` is the control byte's low four bits, which
    // also restart this side's streams. The copy filter is named explicitly only when asked.
    Bytes basic(const std::vector<std::uint32_t>& pixels, unsigned width, unsigned height, TightFilter filter,
                unsigned stream, std::uint8_t reset = 0, bool explicit_copy = false);
    // The filtered bytes as they travel: as they are when short, else a length and deflated.
    Bytes data(unsigned stream, const Bytes& filtered);

private:
    std::array<z_stream, 4> streams_{};
};

}  // namespace rfbtest
