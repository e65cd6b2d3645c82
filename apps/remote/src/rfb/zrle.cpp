/*
 * Decodes ZRLE rectangles from a connection into a framebuffer, keeping one zlib inflater alive
 * across calls through ZrleState. read_zrle creates that inflater on first use, refuses work once
 * a failure has marked it broken, and hands off to decode_rectangle. decode_rectangle walks the
 * rectangle in 64-pixel tiles, left to right and then top to bottom, and decode_tile reads each
 * tile through a Source. Source pulls compressed bytes from the ByteReader only as inflated bytes
 * are needed. Cpixel turns each tile's colour bytes into pixel words, and paint_block copies each
 * finished tile out of the shared tile buffer.
 */
#include "rfb/zrle.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace remote {

namespace {

// 4096 pixels, the most any tile holds; it sizes the wire and tile buffers below.
constexpr unsigned kTilePixels = kZrleTileSide * kZrleTileSide;
// Zlib bytes taken from the connection at a time, and inflated bytes held at a time.
constexpr std::size_t kCompressedPiece = 64 * 1024;
constexpr std::size_t kInflatedPiece = 16 * 1024;

}  // namespace

// Owns the z_stream and the fixed buffers that every rectangle reuses. Copying is deleted because
// two copies would end the same z_stream twice in their destructors.
struct ZrleState::Inflater {
    z_stream z{};
    bool started = false;
    // Set once inflate reports the end of the zlib stream and never cleared here, so later
    // rectangles on this state get no more inflated bytes.
    bool ended = false;
    // A failure leaves the stream at an unknown point: nothing after it can be decoded.
    bool broken = false;
    // Holds each piece of compressed bytes read from the connection; next_in points into it until
    // zlib has taken all of it.
    std::vector<std::uint8_t> compressed;
    std::array<std::uint8_t, kInflatedPiece> inflated{};
    // Raw CPIXEL bytes for one tile or its palette: at most 4 bytes for each of its 4096 pixels.
    std::array<std::uint8_t, kTilePixels * 4> wire{};
    // The decoded tile, row by row with the tile's own width as stride, read by paint_block.
    std::array<std::uint32_t, kTilePixels> tile{};

    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    // Only an initialised stream is ended, so a state that never decoded a rectangle skips
    // inflateEnd.
    ~Inflater() {
        if (started) inflateEnd(&z);
    }
};

// Defined here, where Inflater is complete, because unique_ptr needs the complete type to destroy
// it.
ZrleState::ZrleState() = default;
ZrleState::~ZrleState() = default;
ZrleState::ZrleState(ZrleState&&) noexcept = default;
ZrleState& ZrleState::operator=(ZrleState&&) noexcept = default;

namespace {

// The channel's mask in place; a shift of 32 or more gives all ones, so that channel never fits
// any limit. Example: max 255 with shift 16 gives 0xFF0000.
std::uint64_t channel_top(std::uint16_t max, std::uint8_t shift) {
    return shift >= 32 ? ~std::uint64_t{0} : std::uint64_t{max} << shift;
}

bool colour_fits_below(const PixelFormat& f, std::uint64_t limit) {
    return channel_top(f.red_max, f.red_shift) < limit && channel_top(f.green_max, f.green_shift) < limit &&
           channel_top(f.blue_max, f.blue_shift) < limit;
}

// True when every channel lies below bit 24, as with shifts 0, 8 and 16 and maxima of 255.
bool colour_in_low_bytes(const PixelFormat& f) {
    return colour_fits_below(f, std::uint64_t{1} << 24);
}

// True when every channel sits at or above bit 8 and below bit 32, leaving the lowest byte unused;
// shifts 8, 16 and 24 with maxima of 255 qualify.
bool colour_in_high_bytes(const PixelFormat& f) {
    return f.red_shift >= 8 && f.green_shift >= 8 && f.blue_shift >= 8 && colour_fits_below(f, std::uint64_t{1} << 32);
}

}  // namespace

unsigned zrle_cpixel_bytes(const PixelFormat& f) {
    // Palette formats, formats other than 32 bits, and depths over 24 send whole pixels.
    if (!f.true_colour || f.bits_per_pixel != 32 || f.depth > 24) return bytes_per_pixel(f);
    // Example: 32-bit depth 24 with shifts 16, 8 and 0 fits the low bytes and gives 3; a format
    // that uses both the lowest and the highest byte gives 4.
    return colour_in_low_bytes(f) || colour_in_high_bytes(f) ? 3 : 4;
}

namespace {

// Turns CPIXELs into pixel words.
class Cpixel {
public:
    explicit Cpixel(const PixelFormat& f) : format_(f), bytes_(zrle_cpixel_bytes(f)) {
        // When the format equals client_pixel_format(), decode takes a direct path instead of
        // decode_pixel_word.
        client_ = f == client_pixel_format();
        if (bytes_ == 3) {
            // Example: low bytes in big-endian order leave the value's top byte missing, and it
            // comes first, so pad_first_ is true; low bytes in little-endian order pad at the end.
            const bool low = colour_in_low_bytes(f);
            // The three bytes are the significant ones in the format's byte order; the
            // missing byte goes at the low end of the value for the high bytes, and the
            // other way round.
            pad_first_ = low == f.big_endian;
        }
    }
    unsigned bytes() const { return bytes_; }

    std::uint32_t decode(const std::uint8_t* p) const {
        // Reads the three bytes as the word's lowest, least significant first, and sets the top
        // byte to 0xFF without consulting the format.
        if (client_)
            return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | 0xFF000000u;
        // Four-byte CPIXELs, and pixels of other sizes, are already whole pixels.
        if (bytes_ != 3) return decode_pixel_word(format_, p);
        std::array<std::uint8_t, 4> full{};
        // Rebuilds a four-byte pixel with zero in the missing byte, at index 0 when pad_first_ and
        // at index 3 otherwise.
        std::memcpy(full.data() + (pad_first_ ? 1 : 0), p, 3);
        return decode_pixel_word(format_, full.data());
    }

private:
    PixelFormat format_;
    unsigned bytes_;
    bool client_ = false;
    bool pad_first_ = false;
};

// The inflated bytes of one rectangle, pulled on demand from its announced zlib bytes.
class Source {
public:
    // compressed is the byte count the rectangle announced; left_ counts down as pieces are read
    // from in.
    Source(ByteReader& in, ZrleState::Inflater& state, std::uint32_t compressed)
        : in_(in), s_(state), left_(compressed) {}

    Result<std::uint8_t> u8() {
        if (pos_ == end_) {
            if (auto s = refill(); !s) return std::move(s).take_error();
        }
        return *pos_++;
    }

    // Copies n bytes, which may span several inflated pieces, refilling between them.
    Status take(std::uint8_t* out, std::size_t n) {
        while (n > 0) {
            if (pos_ == end_) {
                if (auto s = refill(); !s) return s;
            }
            const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(end_ - pos_));
            std::memcpy(out, pos_, k);
            pos_ += k;
            out += k;
            n -= k;
        }
        return {};
    }

    // Inflates what the rectangle has left, which must give no further bytes.
    Status finish() {
        // Inflated bytes still unread mean the tiles ended early.
        if (pos_ != end_) return fail("ZRLE rectangle holds more data than its tiles");
        // One more inflate catches data held in compressed bytes that were already read.
        auto produced = inflate_some();
        if (!produced) return std::move(produced).take_error();
        if (*produced > 0) return fail("ZRLE rectangle holds more data than its tiles");
        // Bytes can remain here only once the stream has ended, because inflate_some otherwise
        // consumes every announced byte before it returns zero.
        if (left_ > 0 || s_.z.avail_in > 0) return fail("ZRLE data goes on after its zlib stream ended");
        return {};
    }

private:
    Status refill() {
        auto produced = inflate_some();
        if (!produced) return std::move(produced).take_error();
        // A refill that yields nothing means the tiles asked for bytes the rectangle does not
        // hold.
        if (*produced == 0) return fail("ZRLE rectangle ends before its tiles do");
        return {};
    }

    // Fills the inflated buffer with what the zlib bytes give; 0 when they are used up.
    Result<std::size_t> inflate_some() {
        // Reset first, so a failure or a zero result leaves the buffer empty.
        pos_ = end_ = s_.inflated.data();
        z_stream& z = s_.z;
        for (;;) {
            // After the stream's end, no more compressed bytes are read and nothing is inflated.
            if (s_.ended) return std::size_t{0};
            // New input is read only when zlib has taken all of the last piece, 64 KiB at most;
            // for example, 100000 announced bytes arrive as 65536 and then 34464.
            if (z.avail_in == 0 && left_ > 0) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left_, kCompressedPiece));
                auto block = in_.read_block(n, s_.compressed);
                if (!block) return std::move(block).take_error();
                z.next_in = const_cast<Bytef*>(*block);
                z.avail_in = n;
                left_ -= n;
            }
            z.next_out = s_.inflated.data();
            z.avail_out = static_cast<uInt>(s_.inflated.size());
            // Z_NO_FLUSH keeps zlib's partial state, so a tile's bytes can straddle pieces and the
            // stream can run on into the next rectangle.
            const int ret = inflate(&z, Z_NO_FLUSH);
            const std::size_t produced = s_.inflated.size() - z.avail_out;
            end_ = s_.inflated.data() + produced;
            if (ret == Z_STREAM_END) s_.ended = true;
            // Z_BUF_ERROR only means no progress was possible with the current buffers, so the
            // loop reads more input or stops.
            if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                return fail(std::string("ZRLE data is not a valid zlib stream") +
                            (z.msg ? ": " + std::string(z.msg) : ""));
            if (produced > 0) return produced;
            // No input is left and none is announced: the rectangle's bytes are used up.
            if (z.avail_in == 0 && left_ == 0) return std::size_t{0};
        }
    }

    ByteReader& in_;
    ZrleState::Inflater& s_;
    std::uint32_t left_;
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

// A run's length: a sum of bytes, each 255 but the last, plus one.
Result<std::uint32_t> run_length(Source& src, std::uint32_t room) {
    // Example: the bytes 255 and then 10 give 1 + 255 + 10 = 266 pixels.
    std::uint32_t length = 1;
    for (;;) {
        auto b = src.u8();
        if (!b) return std::move(b).take_error();
        length += *b;
        // room is at most 4096, so this check also stops the sum long before a 32-bit overflow.
        if (length > room) return fail("ZRLE run passes the end of its tile");
        if (*b != 255) return length;
    }
}

// size is at most 127, so palette has room and wire needs at most 508 bytes.
Status read_palette(Source& src, const Cpixel& cp, unsigned size, std::array<std::uint32_t, 128>& palette,
                    std::uint8_t* wire) {
    if (auto s = src.take(wire, std::size_t{size} * cp.bytes()); !s) return s;
    for (unsigned i = 0; i < size; ++i) palette[i] = cp.decode(wire + i * cp.bytes());
    return {};
}

// The subencoding byte picks the form: 0 raw, 1 one colour, 2 to 16 packed palette, 128 plain
// runs, 130 to 255 palette runs; 17 to 127 and 129 are refused.
Status decode_tile(Source& src, const Cpixel& cp, ZrleState::Inflater& s, unsigned tw, unsigned th) {
    auto sub = src.u8();
    if (!sub) return std::move(sub).take_error();
    const std::uint32_t n = tw * th;
    std::uint32_t* tile = s.tile.data();
    std::uint8_t* wire = s.wire.data();
    // The palette is local, so nothing carries over from one tile to the next.
    std::array<std::uint32_t, 128> palette{};
    const unsigned kind = *sub;

    if (kind == 0) {
        if (auto st = src.take(wire, std::size_t{n} * cp.bytes()); !st) return st;
        for (std::uint32_t i = 0; i < n; ++i) tile[i] = cp.decode(wire + i * cp.bytes());
        return {};
    }
    if (kind == 1) {
        if (auto st = src.take(wire, cp.bytes()); !st) return st;
        std::fill_n(tile, n, cp.decode(wire));
        return {};
    }
    if (kind <= 16) {
        if (auto st = read_palette(src, cp, kind, palette, wire); !st) return st;
        // Indices take 1 bit for two colours, 2 bits for three or four, and 4 bits for five to
        // sixteen.
        const unsigned bits = kind == 2 ? 1 : kind <= 4 ? 2 : 4;
        // Each row starts on a byte boundary. Example: width 63 at 4 bits gives (252 + 7) / 8 = 32
        // bytes.
        const std::size_t row_bytes = (std::size_t{tw} * bits + 7) / 8;
        if (auto st = src.take(wire, row_bytes * th); !st) return st;
        const unsigned mask = (1u << bits) - 1;
        for (unsigned y = 0; y < th; ++y) {
            const std::uint8_t* row = wire + y * row_bytes;
            for (unsigned x = 0; x < tw; ++x) {
                const unsigned bit = x * bits;
                // Indices are packed from the most significant bit. Example: 2 bits at x = 3 is
                // bit 6, so the shift is 8 - 2 - 6 = 0, which gives the byte's lowest two bits.
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & mask;
                // A field can hold more values than the palette has, such as index 3 with three
                // colours.
                if (index >= kind) return fail("ZRLE palette index out of range");
                tile[y * tw + x] = palette[index];
            }
        }
        return {};
    }
    if (kind == 128) {
        for (std::uint32_t i = 0; i < n;) {
            if (auto st = src.take(wire, cp.bytes()); !st) return st;
            const std::uint32_t colour = cp.decode(wire);
            // Each run is one CPIXEL and then a length, limited to the pixels the tile has left.
            auto length = run_length(src, n - i);
            if (!length) return std::move(length).take_error();
            std::fill_n(tile + i, *length, colour);
            i += *length;
        }
        return {};
    }
    if (kind >= 130) {
        // Example: subencoding 130 has two colours and 255 has 127.
        const unsigned size = kind - 128;
        if (auto st = read_palette(src, cp, size, palette, wire); !st) return st;
        for (std::uint32_t i = 0; i < n;) {
            auto b = src.u8();
            if (!b) return std::move(b).take_error();
            // The low seven bits pick the colour; the top bit says a run length follows, and
            // otherwise the pixel stands alone.
            const unsigned index = *b & 0x7Fu;
            if (index >= size) return fail("ZRLE palette index out of range");
            std::uint32_t length = 1;
            if (*b & 0x80u) {
                auto run = run_length(src, n - i);
                if (!run) return std::move(run).take_error();
                length = *run;
            }
            std::fill_n(tile + i, length, palette[index]);
            i += length;
        }
        return {};
    }
    return fail("ZRLE tile has invalid subencoding " + std::to_string(kind));
}

Status decode_rectangle(ByteReader& in, Framebuffer& fb, const PixelFormat& format, std::uint16_t x, std::uint16_t y,
                        std::uint16_t width, std::uint16_t height, ZrleState::Inflater& s) {
    auto length = in.read_u32();
    if (!length) return std::move(length).take_error();
    // Both limits are checked before anything is inflated, so an oversized announcement fails
    // before its bytes are read.
    if (*length > kMaxZrleCompressedBytes) return fail("ZRLE rectangle's compressed data is too large");
    if (std::uint64_t{width} * height > kMaxZrleRectanglePixels) return fail("ZRLE rectangle is too large");
    // The inflater starts on the first rectangle, and every later rectangle continues the same
    // stream.
    if (!s.started) {
        if (inflateInit(&s.z) != Z_OK) return fail("could not start the ZRLE inflater");
        s.started = true;
    }
    const Cpixel cp(format);
    Source src(in, s, *length);
    // Tiles go row by row, and edge tiles are smaller; for example, width 130 gives tiles 64, 64
    // and 2 wide.
    for (std::uint32_t ty = 0; ty < height; ty += kZrleTileSide) {
        const unsigned th = std::min<std::uint32_t>(kZrleTileSide, height - ty);
        for (std::uint32_t tx = 0; tx < width; tx += kZrleTileSide) {
            const unsigned tw = std::min<std::uint32_t>(kZrleTileSide, width - tx);
            if (auto st = decode_tile(src, cp, s, tw, th); !st) return st;
            // Each tile is painted before the next one overwrites the shared tile buffer.
            paint_block(fb, x + tx, y + ty, tw, th, s.tile.data());
        }
    }
    // Checks that the tiles used exactly the rectangle's inflated bytes.
    return src.finish();
}

}  // namespace

Status read_zrle(ByteReader& in, Framebuffer& fb, const PixelFormat& format, std::uint16_t x, std::uint16_t y,
                 std::uint16_t width, std::uint16_t height, ZrleState& state) {
    if (!state.inflater_) state.inflater_ = std::make_unique<ZrleState::Inflater>();
    ZrleState::Inflater& s = *state.inflater_;
    if (s.broken) return fail("ZRLE stream is unusable after an earlier error");
    auto st = decode_rectangle(in, fb, format, x, y, width, height, s);
    // broken is never cleared here, so every later call on this state fails before reading
    // anything.
    if (!st) s.broken = true;
    return st;
}

}  // namespace remote
