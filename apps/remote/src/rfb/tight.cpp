/*
 * Decodes one Tight rectangle into the framebuffer. read_tight guards a per-connection Streams
 * block. decode_rectangle reads the control byte, resets the inflaters it names and dispatches on
 * its upper half to a fill, a JPEG or the basic path. The basic path reads an optional filter and
 * palette, then pulls one row at a time from a Source, which hands out raw bytes for small data or
 * inflates a persistent zlib stream, and paints each row before reading the next. Any failure
 * marks the Streams broken, so later rectangles are refused.
 */
#include "rfb/tight.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "rfb/jpeg_image.h"

namespace remote {

namespace {

constexpr unsigned kStreams = 4;
constexpr unsigned kFillForm = 0x8;
constexpr unsigned kJpegForm = 0x9;
constexpr unsigned kExplicitFilter = 0x4;
constexpr std::uint8_t kCopyFilter = 0;
constexpr std::uint8_t kPaletteFilter = 1;
constexpr std::uint8_t kGradientFilter = 2;
// Zlib bytes taken from the connection at a time.
constexpr std::size_t kCompressedPiece = 64 * 1024;

// Wraps one z_stream. started records that inflateInit succeeded, so the destructor ends only
// initialised streams. ended records Z_STREAM_END, so no further inflate is attempted until
// decode_rectangle resets it.
struct Inflater {
    z_stream z{};
    bool started = false;
    bool ended = false;

    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (started) inflateEnd(&z);
    }
};

}  // namespace

struct TightState::Streams {
    std::array<Inflater, kStreams> inflaters;
    // A failure leaves the connection at an unknown point: nothing after it can be decoded.
    bool broken = false;
    std::vector<std::uint8_t> compressed;
    std::vector<std::uint8_t> jpeg_row;
    // One row of wire bytes, sized for the widest row at four bytes a pixel; palette rows need
    // fewer.
    std::array<std::uint8_t, std::size_t{kMaxTightBasicWidth} * 4> wire{};
    std::array<std::uint32_t, kMaxTightBasicWidth> row{};
    // The gradient filter's previous row, three channels a pixel.
    std::array<std::uint16_t, std::size_t{kMaxTightBasicWidth} * 3> above{};
    std::array<std::uint32_t, 256> palette{};
};

TightState::TightState() = default;
TightState::~TightState() = default;
TightState::TightState(TightState&&) noexcept = default;
TightState& TightState::operator=(TightState&&) noexcept = default;

bool tight_uses_tpixel(const PixelFormat& f) {
    // Each shift being a multiple of 8 no greater than 24, with 8-bit maxima, puts every channel
    // in a whole byte of the 32-bit word, which is what lets three bytes stand for a pixel.
    return f.true_colour && f.bits_per_pixel == 32 && f.depth == 24 && f.red_max == 255 && f.green_max == 255 &&
           f.blue_max == 255 && f.red_shift % 8 == 0 && f.green_shift % 8 == 0 && f.blue_shift % 8 == 0 &&
           f.red_shift <= 24 && f.green_shift <= 24 && f.blue_shift <= 24;
}

namespace {

// Pixels as the rectangle carries them: three bytes R, G, B, or wire pixels of the format.
class Pixels {
public:
    explicit Pixels(const PixelFormat& f) : format_(f), tpixel_(tight_uses_tpixel(f)) {}
    unsigned bytes() const { return tpixel_ ? 3 : bytes_per_pixel(format_); }

    std::uint32_t decode(const std::uint8_t* p) const {
        // Bytes R, G, B land in bits 16, 8 and 0 with alpha set, so 12 34 56 gives 0xFF123456.
        if (tpixel_)
            return std::uint32_t{p[2]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[0]} << 16) | 0xFF000000u;
        return decode_pixel_word(format_, p);
    }

    // The channels red, green, blue in the format's own range, for the gradient filter.
    void channels(const std::uint8_t* p, std::uint16_t out[3]) const {
        if (tpixel_) {
            out[0] = p[0], out[1] = p[1], out[2] = p[2];
            return;
        }
        const unsigned n = bytes();
        std::uint32_t v = 0;
        // Builds the pixel word in the format's byte order: bytes 34 12 give 0x1234 little-endian
        // and 0x3412 big-endian.
        for (unsigned i = 0; i < n; ++i)
            v = format_.big_endian ? (v << 8) | p[i] : v | (std::uint32_t{p[i]} << (8 * i));
        out[0] = channel(v, format_.red_shift, format_.red_max);
        out[1] = channel(v, format_.green_shift, format_.green_max);
        out[2] = channel(v, format_.blue_shift, format_.blue_max);
    }
    std::uint16_t max(unsigned c) const {
        if (tpixel_) return 255;
        return c == 0 ? format_.red_max : c == 1 ? format_.green_max : format_.blue_max;
    }
    std::uint32_t pack(const std::uint16_t c[3]) const {
        return scale(c[2], max(2)) | (scale(c[1], max(1)) << 8) | (scale(c[0], max(0)) << 16) | 0xFF000000u;
    }

private:
    static std::uint16_t channel(std::uint32_t v, std::uint8_t shift, std::uint16_t max) {
        return static_cast<std::uint16_t>((shift >= 32 ? 0 : v >> shift) & max);
    }
    static std::uint32_t scale(std::uint32_t c, std::uint32_t max) {
        // Rounds into 0..255: c = 16 of max 31 gives (4080 + 15) / 31 = 132. A zero max returns 0
        // rather than dividing.
        return max == 0 ? 0 : (c * 255u + max / 2u) / max;
    }

    PixelFormat format_;
    bool tpixel_;
};

// The compact length: seven bits a byte, low bits first, the third byte whole.
Result<std::uint32_t> read_compact_length(ByteReader& in) {
    // Example: bytes 0x90 0x4E give 0x10 | (0x4E << 7) = 10000. The high bit of each of the first
    // two bytes says another byte follows, so the largest length is 2^22 - 1.
    std::uint32_t length = 0;
    for (unsigned i = 0; i < 3; ++i) {
        auto b = in.read_u8();
        if (!b) return std::move(b).take_error();
        if (i == 2) return length | (std::uint32_t{*b} << 14);
        length |= std::uint32_t{*b & 0x7Fu} << (7 * i);
        if (!(*b & 0x80u)) return length;
    }
    return length;
}

// The filtered bytes of one rectangle: as they are when short, else inflated from its zlib bytes.
class Source {
public:
    static Result<Source> open(ByteReader& in, TightState::Streams& s, unsigned stream, std::size_t total) {
        // Below kTightMinToCompress bytes there is no length and no zlib, so no inflater is
        // attached and take reads straight from the connection.
        Source src(in, s, total < kTightMinToCompress ? nullptr : &s.inflaters[stream]);
        if (!src.inflater_) return src;
        auto length = read_compact_length(in);
        if (!length) return std::move(length).take_error();
        Inflater& f = *src.inflater_;
        // Inflaters are initialised lazily on first use and then kept for the connection; any
        // reset has already happened in decode_rectangle.
        if (!f.started) {
            if (inflateInit(&f.z) != Z_OK) return fail("could not start the Tight inflater");
            f.started = true;
        }
        src.left_ = *length;
        return src;
    }

    Status take(std::uint8_t* out, std::size_t n) {
        if (!inflater_) return in_.read_exact({out, n});
        z_stream& z = inflater_->z;
        z.next_out = out;
        z.avail_out = static_cast<uInt>(n);
        while (z.avail_out > 0) {
            auto more = inflate_some();
            if (!more) return std::move(more).take_error();
            if (!*more) return fail("Tight rectangle ends before its pixels do");
        }
        return {};
    }

    // What the rectangle's zlib bytes hold beyond its pixels must inflate to nothing.
    Status finish() {
        if (!inflater_) return {};
        z_stream& z = inflater_->z;
        std::array<std::uint8_t, 64> sink{};
        // Any byte that still inflates is surplus. The loop ends when inflate can make no more
        // progress or the stream has ended.
        for (;;) {
            z.next_out = sink.data();
            z.avail_out = static_cast<uInt>(sink.size());
            auto more = inflate_some();
            if (!more) return std::move(more).take_error();
            if (z.avail_out != sink.size()) return fail("Tight rectangle holds more data than its pixels");
            if (!*more) break;
        }
        // left_ counts bytes never read and avail_in counts bytes read but not inflated. Either
        // one means the length covered more than the pixels.
        if (left_ > 0 || z.avail_in > 0) return fail("Tight data goes on after its zlib stream ended");
        return {};
    }

private:
    Source(ByteReader& in, TightState::Streams& s, Inflater* inflater) : in_(in), s_(s), inflater_(inflater) {}

    // One inflate step into the stream's current output; false when nothing more can come.
    Result<bool> inflate_some() {
        z_stream& z = inflater_->z;
        if (inflater_->ended) return false;
        // Refilling only when avail_in is empty keeps a lent block alive. read_block's pointer is
        // valid until the next read, and no read happens before zlib has taken all of it.
        if (z.avail_in == 0 && left_ > 0) {
            const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(left_, kCompressedPiece));
            auto block = in_.read_block(n, s_.compressed);
            if (!block) return std::move(block).take_error();
            z.next_in = const_cast<Bytef*>(*block);
            z.avail_in = n;
            left_ -= n;
        }
        const uInt room = z.avail_out;
        const uInt input = z.avail_in;
        const int ret = inflate(&z, Z_SYNC_FLUSH);
        if (ret == Z_STREAM_END) inflater_->ended = true;
        // Z_BUF_ERROR only means no progress was possible, which the return value below reports
        // instead of an error.
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            return fail(std::string("Tight data is not a valid zlib stream") +
                        (z.msg ? ": " + std::string(z.msg) : ""));
        // No progress with input at hand means the stream wants room it will not get.
        return ret == Z_STREAM_END || z.avail_out != room || z.avail_in != input;
    }

    ByteReader& in_;
    TightState::Streams& s_;
    Inflater* inflater_;
    std::uint32_t left_ = 0;
};

Status read_pixel(ByteReader& in, const Pixels& px, std::uint32_t& out) {
    std::array<std::uint8_t, 4> wire{};
    if (auto s = in.read_exact({wire.data(), px.bytes()}); !s) return s;
    out = px.decode(wire.data());
    return {};
}

Status read_fill(ByteReader& in, Framebuffer& fb, const Pixels& px, std::uint16_t x, std::uint16_t y,
                 std::uint16_t width, std::uint16_t height) {
    std::uint32_t colour = 0;
    if (auto s = read_pixel(in, px, colour); !s) return s;
    fill_block(fb, x, y, width, height, colour);
    return {};
}

Status read_jpeg(ByteReader& in, Framebuffer& fb, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                 std::uint16_t height, TightState::Streams& s) {
    auto length = read_compact_length(in);
    if (!length) return std::move(length).take_error();
    // The JPEG bytes are lent from the stream's buffer when it holds them all, else copied into
    // s.compressed.
    auto block = in.read_block(*length, s.compressed);
    if (!block) return std::move(block).take_error();
    if (auto st = paint_jpeg(*block, *length, fb, x, y, width, height, s.jpeg_row); !st)
        return fail("Tight " + st.error());
    return {};
}

// `form` is the upper half of the control byte: the stream in its low two bits, then whether a
// filter byte follows.
Status read_basic(ByteReader& in, Framebuffer& fb, const Pixels& px, unsigned form, std::uint16_t x, std::uint16_t y,
                  std::uint16_t width, std::uint16_t height, TightState::Streams& s) {
    // Checked before anything is read, since wire, row and above hold at most kMaxTightBasicWidth
    // pixels.
    if (width > kMaxTightBasicWidth) return fail("Tight rectangle is wider than 2048 pixels");
    std::uint8_t filter = kCopyFilter;
    if (form & kExplicitFilter) {
        auto f = in.read_u8();
        if (!f) return std::move(f).take_error();
        filter = *f;
    }
    unsigned colours = 0;
    std::size_t row_bytes = std::size_t{width} * px.bytes();
    if (filter == kPaletteFilter) {
        auto n = in.read_u8();
        if (!n) return std::move(n).take_error();
        // The byte stores the count minus one, giving 1 to 256 colours.
        colours = *n + 1u;
        for (unsigned i = 0; i < colours; ++i)
            if (auto st = read_pixel(in, px, s.palette[i]); !st) return st;
        // Two colours or fewer pack one bit a pixel, with rows padded to whole bytes (width 10
        // takes 2 bytes). More colours take one index byte a pixel.
        row_bytes = colours <= 2 ? (std::size_t{width} + 7) / 8 : width;
    } else if (filter != kCopyFilter && filter != kGradientFilter) {
        return fail("Tight rectangle has invalid filter " + std::to_string(filter));
    }

    // The whole rectangle's filtered size decides between raw bytes and zlib. For example, a 1-bit
    // palette rectangle 8 pixels wide and 1 high is 1 byte and comes raw.
    auto src = Source::open(in, s, form & 0x3u, row_bytes * height);
    if (!src) return std::move(src).take_error();
    std::uint8_t* wire = s.wire.data();
    std::uint32_t* row = s.row.data();
    // The row above the first is zero, and it only has to be cleared across this rectangle's
    // width.
    if (filter == kGradientFilter) std::fill_n(s.above.begin(), std::size_t{width} * 3, std::uint16_t{0});
    for (std::uint32_t line = 0; line < height; ++line) {
        if (auto st = src->take(wire, row_bytes); !st) return st;
        if (filter == kCopyFilter) {
            for (std::uint32_t i = 0; i < width; ++i) row[i] = px.decode(wire + i * px.bytes());
        } else if (filter == kPaletteFilter) {
            for (std::uint32_t i = 0; i < width; ++i) {
                // Bits are taken most significant first: pixel 9 is bit 6 of byte 1.
                const unsigned index = colours <= 2 ? (wire[i / 8] >> (7 - i % 8)) & 1u : wire[i];
                if (index >= colours) return fail("Tight palette index out of range");
                row[i] = s.palette[index];
            }
        } else {
            // Each channel is predicted from the left, upper and upper-left neighbours, which
            // are zero outside the rectangle; the wire holds the difference.
            std::uint16_t left[3] = {0, 0, 0}, upper_left[3] = {0, 0, 0};
            for (std::uint32_t i = 0; i < width; ++i) {
                std::uint16_t diff[3];
                px.channels(wire + i * px.bytes(), diff);
                std::uint16_t* upper = &s.above[std::size_t{i} * 3];
                std::uint16_t here[3];
                for (unsigned c = 0; c < 3; ++c) {
                    // Example with max 255: left 200, upper 100 and upper-left 50 guess 250, and a
                    // difference of 10 gives (260) & 255 = 4.
                    const int guess = std::clamp(int{left[c]} + int{upper[c]} - int{upper_left[c]}, 0, int{px.max(c)});
                    here[c] = static_cast<std::uint16_t>((guess + diff[c]) & px.max(c));
                    // upper_left takes the old value before upper is overwritten. above is updated
                    // in place, and that old value is the next pixel's upper-left.
                    upper_left[c] = upper[c];
                    upper[c] = left[c] = here[c];
                }
                row[i] = px.pack(here);
            }
        }
        paint_block(fb, x, y + line, width, 1, row);
    }
    return src->finish();
}

Result<TightForm> decode_rectangle(ByteReader& in, Framebuffer& fb, const PixelFormat& format, std::uint16_t x,
                                   std::uint16_t y, std::uint16_t width, std::uint16_t height, TightState::Streams& s) {
    if (std::uint64_t{width} * height > kMaxTightRectanglePixels) return fail("Tight rectangle is too large");
    auto control = in.read_u8();
    if (!control) return std::move(control).take_error();
    for (unsigned i = 0; i < kStreams; ++i) {
        Inflater& f = s.inflaters[i];
        // Bits 0 to 3 of the control byte ask for streams 0 to 3 to be reset. A stream never
        // started needs no reset, since its first use initialises it fresh.
        if (!(*control & (1u << i)) || !f.started) continue;
        if (inflateReset(&f.z) != Z_OK) return fail("could not reset a Tight inflater");
        f.ended = false;
    }
    const unsigned form = *control >> 4;
    const Pixels px(format);
    if (form == kFillForm) {
        if (auto st = read_fill(in, fb, px, x, y, width, height); !st) return std::move(st).take_error();
        return TightForm::Fill;
    }
    if (form == kJpegForm) {
        if (auto st = read_jpeg(in, fb, x, y, width, height, s); !st) return std::move(st).take_error();
        return TightForm::Jpeg;
    }
    if (form > kJpegForm) return fail("Tight rectangle has invalid compression " + std::to_string(form));
    if (auto st = read_basic(in, fb, px, form, x, y, width, height, s); !st) return std::move(st).take_error();
    return TightForm::Basic;
}

}  // namespace

Result<TightForm> read_tight(ByteReader& in, Framebuffer& fb, const PixelFormat& format, std::uint16_t x,
                             std::uint16_t y, std::uint16_t width, std::uint16_t height, TightState& state) {
    // Streams is allocated on the first rectangle, so a connection that never uses Tight holds
    // none.
    if (!state.streams_) state.streams_ = std::make_unique<TightState::Streams>();
    TightState::Streams& s = *state.streams_;
    if (s.broken) return fail("Tight stream is unusable after an earlier error");
    auto form = decode_rectangle(in, fb, format, x, y, width, height, s);
    // Nothing in this file clears broken, so every later call on this state fails at once.
    if (!form) s.broken = true;
    return form;
}

}  // namespace remote
