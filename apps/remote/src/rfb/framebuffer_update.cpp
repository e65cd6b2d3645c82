/*
 * Decodes the server-to-client messages of an RFB session and applies FramebufferUpdate rectangles
 * to a Framebuffer. read_server_message dispatches on the type byte. read_framebuffer_update reads
 * each 12-byte rectangle header, hands the body to the reader for its encoding, and then records
 * the clipped area it wrote in the back buffer and in the event. The back buffer is prepared once,
 * just before the first rectangle of pixels, and the framebuffer's generation rises only after the
 * whole update succeeds. Sizes announced on the wire are checked against the header's limits
 * before memory is reserved or anything is painted, and 32-bit byte-aligned formats take a faster
 * path, with AVX2 where the processor has it.
 */
#include "rfb/framebuffer_update.h"

#include "rfb/cut_text.h"
#include "rfb/hextile.h"
#include "rfb/protocol_numbers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace remote {

namespace {

// Wire bytes read per piece of a Raw rectangle or an RRE record list: large enough to keep
// per-read overhead small, small enough to stay in cache between reading and painting.
constexpr std::size_t kReadPieceBytes = 64 * 1024;

// A rectangle header's position and size as sent, before any clipping to the framebuffer.
struct Rect {
    std::uint16_t x, y, width, height;
};

// The columns [0, n) and rows [0, m) of a rectangle that land inside the framebuffer; sums
// past 65535 saturate there, which is always outside.
std::uint32_t visible_extent(std::uint16_t origin, std::uint16_t size, std::uint16_t limit) {
    // Example: origin 1900, size 100 and limit 1920 give 20 visible columns; an origin of 1920 or
    // more gives 0.
    if (origin >= limit) return 0;
    return std::min<std::uint32_t>(size, std::uint32_t{limit} - origin);
}

// Where R, G and B sit in a 32-bit wire pixel whose channels are whole bytes.
struct ByteLayout {
    std::uint8_t r, g, b;
    // The framebuffer's own order: only the unused byte needs setting.
    bool native() const { return b == 0 && g == 1 && r == 2; }
};

// Yields a byte index for each channel only for 32-bit pixels with 8-bit channels on byte
// boundaries; anything else goes through the per-pixel decode in read_raw. Example: a
// little-endian red_shift of 16 gives index 2, while the same shift in big-endian gives 3 - 2 = 1.
std::optional<ByteLayout> byte_layout(const PixelFormat& f) {
    if (f.bits_per_pixel != 32 || f.red_max != 255 || f.green_max != 255 || f.blue_max != 255) return std::nullopt;
    auto index = [&](std::uint8_t shift) {
        return static_cast<std::uint8_t>(f.big_endian ? 3 - shift / 8 : shift / 8);
    };
    // Shifts of 0, 8, 16 or 24 are accepted; any other shift means the channel does not sit on a
    // byte boundary.
    for (std::uint8_t shift : {f.red_shift, f.green_shift, f.blue_shift})
        if (shift % 8 != 0 || shift > 24) return std::nullopt;
    return ByteLayout{index(f.red_shift), index(f.green_shift), index(f.blue_shift)};
}

#if defined(__x86_64__)
// Eight pixels a step with one byte shuffle; chosen at run time where the processor has it.
__attribute__((target("avx2"))) std::uint32_t convert_pixels_avx2(const std::uint8_t* in, std::uint8_t* out,
                                                                  std::uint32_t count, ByteLayout layout) {
    // The shuffle control is built once per call. The byte shuffle works within each 128-bit half,
    // so its indices are relative to a 16-byte lane: pixel p's bytes start at 4 * (p % 4) in its
    // lane. The -1 in the fourth byte zeroes that byte, and the OR with alpha then sets it to 255.
    alignas(32) std::array<std::int8_t, 32> order{};
    for (int p = 0; p < 8; ++p) {
        const int base = 4 * (p % 4);
        order[4 * p] = static_cast<std::int8_t>(base + layout.b);
        order[4 * p + 1] = static_cast<std::int8_t>(base + layout.g);
        order[4 * p + 2] = static_cast<std::int8_t>(base + layout.r);
        order[4 * p + 3] = -1;
    }
    const __m256i shuffle = _mm256_load_si256(reinterpret_cast<const __m256i*>(order.data()));
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint32_t i = 0;
    // Only whole groups of eight are done here. The return value tells the caller where the scalar
    // tail starts; for example, 21 pixels return 16.
    for (; i + 8 <= count; i += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, shuffle), alpha));
    }
    return i;
}

// Sixteen pixels a step, two registers at once.
__attribute__((target("avx2"))) std::uint32_t make_opaque_avx2(const std::uint8_t* in, std::uint8_t* out,
                                                               std::uint32_t count) {
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    std::uint32_t i = 0;
    // Only whole groups of sixteen are done here; with a count of 40 it returns 32, and the caller
    // finishes the last eight.
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i + 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_or_si256(a, alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32), _mm256_or_si256(b, alpha));
    }
    return i;
}

bool has_avx2() {
    // The CPU query runs only on the first call; the language makes the function-local static's
    // initialisation thread-safe.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

// Wire pixels already in the framebuffer's order, with the unused byte set to 255; `in` is
// either `out` or apart from it.
void make_opaque(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count) {
    std::uint32_t i = 0;
#if defined(__x86_64__)
    if (has_avx2()) i = make_opaque_avx2(in, out, count);
#endif
    // The tail is copied only when the buffers differ, and the loop then sets the unused byte of
    // each tail pixel; the SIMD part already did both for the first i pixels.
    if (i == count) return;
    if (in != out) std::memcpy(out + 4 * i, in + 4 * i, std::size_t{count - i} * 4);
    for (; i < count; ++i) out[4 * i + 3] = 255;
}

// Wire pixels into B, G, R, 255; `in` may be `out`, for rows read into the framebuffer.
void convert_pixels(const std::uint8_t* in, std::uint8_t* out, std::uint32_t count, ByteLayout layout) {
    // Native order needs no byte movement, only the fourth byte set to 255.
    if (layout.native()) return make_opaque(in, out, count);
    std::uint32_t i = 0;
#if defined(__x86_64__)
    if (has_avx2()) i = convert_pixels_avx2(in, out, count, layout);
#endif
    for (; i < count; ++i) {
        // The pixel is copied out before any byte is written, which keeps the in-place case
        // correct: writing out[4 * i] first could change a byte that is still to be read.
        std::array<std::uint8_t, 4> p{};
        std::memcpy(p.data(), in + 4 * i, 4);
        out[4 * i] = p[layout.b];
        out[4 * i + 1] = p[layout.g];
        out[4 * i + 2] = p[layout.r];
        out[4 * i + 3] = 255;
    }
}

// Bytes of a Raw rectangle read straight into the framebuffer at once: large enough to bypass
// the stream's buffer, small enough to be reordered while still in cache.
constexpr std::size_t kRawPieceBytes = 256 * 1024;

// Rows land in the framebuffer and are reordered there; rows the stream already holds are
// converted from its buffer. Either way the pixels cross memory once.
Status read_raw_32(ByteReader& in, Framebuffer& fb, ByteLayout layout, const Rect& r, std::uint32_t vis_w,
                   std::uint32_t vis_h) {
    const std::size_t row_bytes = std::size_t{r.width} * 4;
    const std::size_t visible_bytes = std::size_t{vis_w} * 4;
    // Whole rows of the framebuffer follow each other in memory as they do on the wire.
    const bool whole_rows = vis_w == r.width && r.width == fb.width();
    // whole_rows holds only for a rectangle that spans the full framebuffer width at x 0, because
    // vis_w == width == fb width forces r.x to 0. Its rows are then packed, so as many as fit in
    // kRawPieceBytes go in one read: a 1920-pixel row is 7680 bytes, so 262144 / 7680 = 34 rows
    // per piece. Otherwise each row is its own piece.
    const std::uint32_t rows_per_piece =
        whole_rows ? static_cast<std::uint32_t>(std::max<std::size_t>(1, kRawPieceBytes / row_bytes)) : 1;
    for (std::uint32_t row = 0; row < vis_h;) {
        const std::uint32_t rows = std::min(rows_per_piece, vis_h - row);
        std::uint8_t* dst = fb.row_for_writing(static_cast<std::uint16_t>(r.y + row)) + std::size_t{r.x} * 4;
        // The stream is asked for the piece's bytes in its own buffer; when it lends them, they
        // are converted straight into the framebuffer.
        if (const std::uint8_t* lent = in.lend(rows * row_bytes)) {
            convert_pixels(lent, dst, rows * vis_w, layout);
        } else if (whole_rows) {
            if (auto s = in.read_exact({dst, rows * row_bytes}); !s) return s;
            convert_pixels(dst, dst, rows * vis_w, layout);
        } else {
            if (auto s = in.read_exact({dst, visible_bytes}); !s) return s;
            convert_pixels(dst, dst, vis_w, layout);
            if (auto s = in.skip(row_bytes - visible_bytes); !s) return s;
        }
        row += rows;
    }
    // Rows below the framebuffer are still on the wire and must be consumed, so that the stream
    // stays aligned with the next rectangle.
    return in.skip((r.height - vis_h) * row_bytes);
}

Status read_raw(ByteReader& in, Framebuffer& fb, const PixelFormat& format, unsigned bpp, const Rect& r,
                DecodeScratch& scratch) {
    // The byte count is computed in 64 bits, where 65535 * 65535 * 4 fits; it is then rejected by
    // the limit before anything is read. An empty rectangle has no body.
    std::uint64_t size = std::uint64_t{r.width} * r.height * bpp;
    if (size > kMaxRawRectangleBytes) return fail("RFB raw rectangle is too large");
    if (size == 0) return {};
    const std::uint32_t vis_w = visible_extent(r.x, r.width, fb.width());
    const std::uint32_t vis_h = visible_extent(r.y, r.height, fb.height());
    // A rectangle wholly outside the framebuffer is skipped byte for byte, which keeps the stream
    // in step.
    if (vis_w == 0 || vis_h == 0) return in.skip(size);
    // Byte-aligned 32-bit formats take the fast path; other formats decode each pixel with
    // decode_pixel_word.
    if (const auto layout = byte_layout(format)) return read_raw_32(in, fb, *layout, r, vis_w, vis_h);

    const std::size_t row_bytes = std::size_t{r.width} * bpp;
    // Example: 16-bit pixels in an 800-wide rectangle make 1600-byte rows, so 65536 / 1600 = 40
    // rows per read. A row wider than a piece is still read one row at a time.
    const std::size_t rows_per_piece = std::max<std::size_t>(1, kReadPieceBytes / row_bytes);
    for (std::uint32_t row = 0; row < r.height;) {
        std::size_t rows = std::min<std::size_t>(rows_per_piece, r.height - row);
        auto block = in.read_block(rows * row_bytes, scratch.wire);
        if (!block) return std::move(block).take_error();
        for (std::size_t k = 0; k < rows; ++k, ++row) {
            // Every row is read from the stream, but only rows inside the framebuffer are painted;
            // likewise, block columns past vis_w are never looked at.
            if (row >= vis_h) continue;
            const std::uint8_t* src = *block + k * row_bytes;
            std::uint8_t* dst = fb.row_for_writing(static_cast<std::uint16_t>(r.y + row)) + std::size_t{r.x} * 4;
            for (std::uint32_t c = 0; c < vis_w; ++c)
                store_packed_pixel(dst + 4 * c, decode_pixel_word(format, src + c * bpp));
        }
    }
    return {};
}

// `before`, when given, is the picture before this update, in another buffer than `fb`'s:
// sources are read from there, as the destination in `fb` may not hold them.
Status read_copy_rect(ByteReader& in, Framebuffer& fb, const Rect& r, DecodeScratch& scratch,
                      const std::uint8_t* before) {
    // The body is only the source x and y, each a big-endian 16-bit value.
    std::array<std::uint8_t, 4> head{};
    if (auto s = in.read_exact(head); !s) return s;
    const std::uint32_t sx = load_be16(&head[0]);
    const std::uint32_t sy = load_be16(&head[2]);
    // This limit bounds the staging buffer below, which holds one word per visible pixel.
    if (std::uint64_t{r.width} * r.height > kMaxCopyRectPixels) return fail("RFB copy rectangle is too large");
    const std::uint32_t vis_w = visible_extent(r.x, r.width, fb.width());
    const std::uint32_t vis_h = visible_extent(r.y, r.height, fb.height());
    if (vis_w == 0 || vis_h == 0) return {};
    // Without a separate earlier picture, the framebuffer itself is the source, so the row order
    // below is what keeps overlapping copies right. Source pixels are addressed with the
    // framebuffer's width as the stride.
    const std::uint8_t* source = before ? before : fb.row(0);
    auto source_pixel = [&](std::uint32_t x, std::uint32_t y) {
        return source + (std::size_t{y} * fb.width() + x) * 4;
    };

    // Only pixels that land inside the framebuffer matter. When their sources all lie inside
    // too, rows are moved in an order that never reads a row already overwritten, which gives
    // the same result as staging the whole source first.
    if (sx + vis_w <= fb.width() && sy + vis_h <= fb.height()) {
        const std::size_t bytes = std::size_t{vis_w} * 4;
        auto move_row = [&](std::uint32_t row) {
            std::memmove(fb.row_for_writing(static_cast<std::uint16_t>(r.y + row)) + std::size_t{r.x} * 4,
                         source_pixel(sx, sy + row), bytes);
        };
        // When the source lies above the destination, a top-down copy would overwrite source rows
        // before they are read, so rows go bottom up; memmove handles overlap within a row.
        // Example: with sy 10, r.y 20 and 30 rows, copy row 10 reads framebuffer row 20, which
        // copy row 0 writes only later.
        if (sy < r.y) {
            for (std::uint32_t row = vis_h; row-- > 0;) move_row(row);
        } else {
            for (std::uint32_t row = 0; row < vis_h; ++row) move_row(row);
        }
        return {};
    }

    // When some sources lie outside the framebuffer, the whole visible destination is staged
    // first, reading only sources that are in bounds and using black for the rest. It is then
    // written out, so overlap cannot matter. Example: in a framebuffer 100 wide with sx 90 and
    // vis_w 20, staged columns 0 to 9 are copied and columns 10 to 19 become black.
    scratch.staged.resize(std::size_t{vis_w} * vis_h);
    std::uint32_t* staged = scratch.staged.data();
    for (std::uint32_t row = 0; row < vis_h; ++row) {
        const std::uint32_t src_y = sy + row;
        for (std::uint32_t c = 0; c < vis_w; ++c) {
            const std::uint32_t src_x = sx + c;
            *staged++ = (src_x < fb.width() && src_y < fb.height()) ? load_packed_pixel(source_pixel(src_x, src_y))
                                                                    : kBlackPixelWord;
        }
    }
    // Rewinds to the first staged pixel for the write pass.
    staged = scratch.staged.data();
    for (std::uint32_t row = 0; row < vis_h; ++row) {
        std::uint8_t* dst = fb.row_for_writing(static_cast<std::uint16_t>(r.y + row)) + std::size_t{r.x} * 4;
        for (std::uint32_t c = 0; c < vis_w; ++c) store_packed_pixel(dst + 4 * c, *staged++);
    }
    return {};
}

// Adds two 16-bit coordinates, capping the sum at 65535. A subrectangle offset past the end is
// then clipped away by visible_extent instead of wrapping round to a small coordinate.
std::uint16_t saturating_add(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{a} + b, 65535));
}

void fill(Framebuffer& fb, std::uint16_t x, std::uint16_t y, std::uint16_t w, std::uint16_t h, std::uint32_t word) {
    const std::uint32_t vis_w = visible_extent(x, w, fb.width());
    const std::uint32_t vis_h = visible_extent(y, h, fb.height());
    if (vis_w == 0 || vis_h == 0) return;
    // The first visible row is painted pixel by pixel and then copied into each further row, which
    // avoids repeating the per-pixel store. Clipping here is against the framebuffer only.
    std::uint8_t* first = fb.row_for_writing(y) + std::size_t{x} * 4;
    for (std::uint32_t c = 0; c < vis_w; ++c) store_packed_pixel(first + 4 * c, word);
    for (std::uint32_t row = 1; row < vis_h; ++row)
        std::memcpy(fb.row_for_writing(static_cast<std::uint16_t>(y + row)) + std::size_t{x} * 4, first,
                    std::size_t{vis_w} * 4);
}

Status read_rre(ByteReader& in, Framebuffer& fb, const PixelFormat& format, unsigned bpp, const Rect& r,
                DecodeScratch& scratch) {
    // The header gives the subrectangle count and then the background pixel in bpp bytes. The
    // count and the area limits are both checked before any record is read or memory is reserved.
    auto count = in.read_u32();
    if (!count) return std::move(count).take_error();
    if (*count > kMaxRreSubrectangles) return fail("RFB RRE update has too many subrectangles");
    if (std::uint64_t{r.width} * r.height > kMaxRrePixelWork)
        return fail("RRE background rectangle exceeds the pixel work limit");
    std::array<std::uint8_t, 4> bg{};
    if (auto s = in.read_exact({bg.data(), bpp}); !s) return s;
    const std::uint32_t background = decode_pixel_word(format, bg.data());

    // Every record is read and checked before anything is painted.
    const std::size_t record_bytes = bpp + 8;
    // Example: 4-byte pixels make 12-byte records (the pixel plus four 16-bit fields), so 65536 /
    // 12 = 5461 records go in each read.
    const std::size_t per_piece = kReadPieceBytes / record_bytes;
    scratch.records.clear();
    // The reservation is bounded by kMaxRreSubrectangles, which was checked above.
    scratch.records.reserve(*count);
    std::uint64_t work = 0;
    for (std::uint32_t done = 0; done < *count;) {
        std::size_t n = std::min<std::size_t>(per_piece, *count - done);
        auto block = in.read_block(n * record_bytes, scratch.wire);
        if (!block) return std::move(block).take_error();
        for (std::size_t k = 0; k < n; ++k, ++done) {
            const std::uint8_t* p = *block + k * record_bytes;
            RreRecord rec{decode_pixel_word(format, p), load_be16(p + bpp), load_be16(p + bpp + 2),
                          load_be16(p + bpp + 4), load_be16(p + bpp + 6)};
            // Each area is checked on its own before it is summed, and the running sum is checked
            // after each addition. This keeps the 64-bit total small. Areas are counted before
            // clipping.
            std::uint64_t area = std::uint64_t{rec.width} * rec.height;
            if (area > kMaxRrePixelWork) return fail("RRE subrectangle exceeds the pixel work limit");
            work += area;
            if (work > kMaxRrePixelWork) return fail("RRE subrectangles exceed the pixel work limit");
            scratch.records.push_back(rec);
        }
    }

    // The background is painted first and then the subrectangles in wire order, so later ones
    // cover earlier ones. Subrectangle offsets are relative to the rectangle's origin.
    fill(fb, r.x, r.y, r.width, r.height, background);
    for (const RreRecord& rec : scratch.records)
        fill(fb, saturating_add(r.x, rec.x), saturating_add(r.y, rec.y), rec.width, rec.height, rec.pixel);
    return {};
}

// The count a server announces when a LastRect rectangle will end the update.
constexpr std::uint16_t kUntilLastRect = 0xFFFF;

// Only the six encodings that carry pixels are counted; pseudo-encodings and any other value fall
// through.
void count_rectangle(RectangleCounts& counts, std::int32_t encoding, bool jpeg) {
    switch (encoding) {
        case rfb::encoding::kRaw: ++counts.raw; break;
        case rfb::encoding::kCopyRect: ++counts.copy_rect; break;
        case rfb::encoding::kRre: ++counts.rre; break;
        case rfb::encoding::kHextile: ++counts.hextile; break;
        case rfb::encoding::kZrle: ++counts.zrle; break;
        // A JPEG Tight rectangle adds to both tight and tight_jpeg.
        case rfb::encoding::kTight: ++counts.tight, counts.tight_jpeg += jpeg; break;
        default: break;
    }
}

ServerEvent event_of(ServerMessage message) {
    ServerEvent event;
    event.message = message;
    return event;
}

// After the type byte come three padding bytes, a big-endian 32-bit flags word at offset 3 and a
// one-byte payload length at offset 7. The payload is therefore at most 255 bytes even before the
// kMaxPayload check.
Result<ServerEvent> read_server_fence(ByteReader& in) {
    std::array<std::uint8_t, 8> head{};
    if (auto s = in.read_exact(head); !s) return std::move(s).take_error();
    const std::size_t length = head[7];
    if (length > rfb::fence::kMaxPayload)
        return fail("fence payload of " + std::to_string(length) + " bytes is too long");
    // The payload buffer is sized from the checked length and then filled in place.
    FenceMessage fence{load_be32(&head[3]), std::vector<std::uint8_t>(length)};
    if (auto s = in.read_exact(fence.payload); !s) return std::move(s).take_error();
    ServerEvent event = event_of(ServerMessage::ServerFence);
    event.fence = std::move(fence);
    return event;
}

// The size pseudo-rectangle is read whether or not an event is wanted. When it carries a layout,
// the framebuffer takes the new size at once, and the back buffer forgets its picture, which no
// longer matches that size.
Status apply_desktop_size(ByteReader& in, Framebuffer& fb, std::int32_t encoding, const Rect& r, DecodeScratch& scratch,
                          ServerEvent* event) {
    auto change = read_desktop_size(in, encoding, r.x, r.y, r.width, r.height);
    if (!change) return std::move(change).take_error();
    if (change->layout) {
        fb.resize(change->layout->width, change->layout->height);
        scratch.back.forget();
        if (event) event->desktop = std::move(change->layout);
    }
    // A refusal status reaches the caller only through the event.
    if (change->refused_status && event) event->resize_refused = change->refused_status;
    return {};
}

// The cursor body is always consumed, keeping the stream aligned; the image is kept only when
// there is an event to hold it.
Status take_cursor(ByteReader& in, const PixelFormat& format, const Rect& r, DecodeScratch& scratch,
                   ServerEvent* event) {
    auto cursor = read_cursor(in, format, r.x, r.y, r.width, r.height, scratch.wire);
    if (!cursor) return std::move(cursor).take_error();
    if (event) event->cursor = std::move(cursor).value();
    return {};
}

// The pseudo-encodings handled here paint nothing, so they neither prepare the back buffer nor add
// to the changed area. LastRect is dealt with before this is asked.
bool is_pseudo_encoding(std::int32_t encoding) {
    return encoding == rfb::encoding::kDesktopSize || encoding == rfb::encoding::kExtendedDesktopSize ||
           encoding == rfb::encoding::kCursor;
}

// Whether a rectangle in this encoding, as an update's first, paints every pixel it covers
// without reading the picture in that place (a CopyRect reads the picture before the update).
bool paints_whole_rectangle(std::int32_t encoding) {
    return encoding == rfb::encoding::kRaw || encoding == rfb::encoding::kCopyRect || encoding == rfb::encoding::kRre ||
           encoding == rfb::encoding::kHextile || encoding == rfb::encoding::kZrle || encoding == rfb::encoding::kTight;
}

// After the type byte come three padding bytes and a big-endian 32-bit length at offset 3.
Result<ServerEvent> read_server_cut_text(ByteReader& in) {
    std::array<std::uint8_t, 7> head{};
    if (auto s = in.read_exact(head); !s) return std::move(s).take_error();
    const std::uint32_t length = load_be32(&head[3]);
    ServerEvent event = event_of(ServerMessage::ServerCutText);
    // A negative length marks the extended form, its size the magnitude.
    if (static_cast<std::int32_t>(length) < 0) {
        // Example: a length word of 0xFFFFFFF6 reads as -10 when signed, and 0u - length gives 10
        // bytes of extended clipboard data.
        auto message = read_extended_clipboard(in, 0u - length);
        if (!message) return std::move(message).take_error();
        event.clipboard = std::move(message).value();
    } else {
        auto text = read_latin1_cut_text(in, length);
        if (!text) return std::move(text).take_error();
        event.cut_text = std::move(text).value();
    }
    return event;
}

}  // namespace

Result<std::uint16_t> read_framebuffer_update(ByteReader& in, Framebuffer& fb, const PixelFormat& format,
                                              DecodeScratch& scratch, ServerEvent* event) {
    // This is checked first, so the advance_generation at the end cannot wrap; a failure here
    // reads nothing from the stream.
    if (fb.generation() == std::numeric_limits<std::uint64_t>::max())
        return fail("RFB framebuffer generation exhausted");
    std::array<std::uint8_t, 3> head{};
    if (auto s = in.read_exact(head); !s) return std::move(s).take_error();
    // Byte 0 is padding, and bytes 1 and 2 give the rectangle count. A count of 65535 is accepted
    // beyond the limit as kUntilLastRect, so such an update runs until a LastRect arrives or 65535
    // rectangles have been read.
    const std::uint16_t count = load_be16(&head[1]);
    if (count > kMaxUpdateRectangles && count != kUntilLastRect) return fail("RFB update has too many rectangles");
    const unsigned bpp = bytes_per_pixel(format);
    // The readers hold one pixel in at most four bytes, as RRE's background array does, so other
    // sizes are refused before any rectangle is read.
    if (bpp < 1 || bpp > 4) return fail("invalid RFB pixel format");

    // writable turns true at the first rectangle of pixels; pseudo-rectangles that come before it
    // leave the back buffer alone.
    bool writable = false;
    std::uint16_t i = 0;
    for (; i < count; ++i) {
        std::array<std::uint8_t, 12> rect{};
        if (auto s = in.read_exact(rect); !s) return std::move(s).take_error();
        Rect r{load_be16(&rect[0]), load_be16(&rect[2]), load_be16(&rect[4]), load_be16(&rect[6])};
        const auto encoding = static_cast<std::int32_t>(load_be32(&rect[8]));
        // LastRect ends the update early and is not counted in the returned number.
        if (encoding == rfb::encoding::kLastRect) break;
        bool jpeg = false;
        const bool pixels = !is_pseudo_encoding(encoding);
        // Set for the first rectangle only: the picture before the update, when it went elsewhere.
        const std::uint8_t* before = nullptr;
        if (pixels && !writable) {
            // The back buffer is given the area the first rectangle will fully repaint, or an
            // empty area when its encoding may read existing pixels. It returns the earlier
            // picture when that lives apart from fb.
            const PixelArea painted =
                paints_whole_rectangle(encoding) ? clipped_area(fb, r.x, r.y, r.width, r.height) : PixelArea{};
            before = scratch.back.prepare(fb, painted);
            writable = true;
        }
        Status s;
        switch (encoding) {
            case rfb::encoding::kRaw: s = read_raw(in, fb, format, bpp, r, scratch); break;
            case rfb::encoding::kCopyRect: s = read_copy_rect(in, fb, r, scratch, before); break;
            case rfb::encoding::kRre: s = read_rre(in, fb, format, bpp, r, scratch); break;
            case rfb::encoding::kHextile: s = read_hextile(in, fb, format, r.x, r.y, r.width, r.height); break;
            case rfb::encoding::kZrle: s = read_zrle(in, fb, format, r.x, r.y, r.width, r.height, scratch.zrle); break;
            case rfb::encoding::kTight: {
                // Tight reports its form instead of a plain status, so s keeps its default
                // success, and a failure returns here directly.
                auto form = read_tight(in, fb, format, r.x, r.y, r.width, r.height, scratch.tight);
                if (!form) return std::move(form).take_error();
                jpeg = *form == TightForm::Jpeg;
                break;
            }
            case rfb::encoding::kDesktopSize:
            case rfb::encoding::kExtendedDesktopSize:
                s = apply_desktop_size(in, fb, encoding, r, scratch, event);
                break;
            case rfb::encoding::kCursor: s = take_cursor(in, format, r, scratch, event); break;
            // An unknown encoding gives no body length, so the rest of the stream cannot be
            // followed and the whole update fails.
            default: return fail("unsupported RFB encoding " + std::to_string(encoding));
        }
        if (!s) return std::move(s).take_error();
        if (event) count_rectangle(event->rectangles, encoding, jpeg);
        if (pixels) {
            // The written area is the rectangle clipped to the framebuffer as it stands after this
            // rectangle. It is recorded both in the back buffer and in the event.
            const PixelArea wrote = clipped_area(fb, r.x, r.y, r.width, r.height);
            scratch.back.wrote(wrote);
            if (event) event->changed.add(wrote);
        }
    }
    // Reached only when every rectangle has succeeded; each error above returns before the
    // generation moves.
    fb.advance_generation();
    // i counts the rectangles handled, pseudo-rectangles included, and stops short of any
    // LastRect.
    return i;
}

// Adds every count field, which gives totals across several updates.
RectangleCounts& RectangleCounts::operator+=(const RectangleCounts& o) {
    raw += o.raw, copy_rect += o.copy_rect, rre += o.rre, hextile += o.hextile, zrle += o.zrle;
    tight += o.tight, tight_jpeg += o.tight_jpeg;
    return *this;
}

// Each call uses a fresh DecodeScratch, so the ZRLE and Tight zlib state and the back buffer do
// not carry over between calls.
Result<std::uint16_t> read_framebuffer_update(ByteReader& in, Framebuffer& fb, const PixelFormat& format) {
    DecodeScratch scratch;
    return read_framebuffer_update(in, fb, format, scratch);
}

// For an update, the rectangle count is stored in the event only after the update succeeds; a
// failed update returns its error and no event.
Result<ServerEvent> read_server_message(ByteReader& in, std::uint8_t type, Framebuffer& fb, const PixelFormat& format,
                                        DecodeScratch& scratch) {
    switch (type) {
        case rfb::server_message::kFramebufferUpdate: {
            ServerEvent event = event_of(ServerMessage::FramebufferUpdate);
            auto n = read_framebuffer_update(in, fb, format, scratch, &event);
            if (!n) return std::move(n).take_error();
            event.rectangle_count = *n;
            return event;
        }
        case rfb::server_message::kSetColourMapEntries: {
            // After the type byte come a padding byte, the first colour as u16 and a colour count
            // as u16 at offset 3. Each entry is three 16-bit values, 6 bytes, and all entries are
            // skipped unread.
            std::array<std::uint8_t, 5> head{};
            if (auto s = in.read_exact(head); !s) return std::move(s).take_error();
            if (auto s = in.skip(std::uint64_t{load_be16(&head[3])} * 6); !s) return std::move(s).take_error();
            return event_of(ServerMessage::SetColourMapEntries);
        }
        // Bell and EndOfContinuousUpdates have no body to read.
        case rfb::server_message::kBell: return event_of(ServerMessage::Bell);
        case rfb::server_message::kServerCutText: return read_server_cut_text(in);
        case rfb::server_message::kEndOfContinuousUpdates: return event_of(ServerMessage::EndOfContinuousUpdates);
        case rfb::server_message::kServerFence: return read_server_fence(in);
        default: return fail("unknown server message " + std::to_string(type));
    }
}

}  // namespace remote
