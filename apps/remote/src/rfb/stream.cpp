/*
 * Builds the shared reading helpers on each stream's read_some and borrow, and implements the
 * memory-backed reader and writer. read_exact loops over read_some; the fixed-size readers and
 * skip build on it. read_block tries a zero-copy borrow before copying. consumed() therefore grows
 * only by requests that were fully delivered.
 */
#include "rfb/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace remote {

// A failed or short read leaves consumed_ unchanged even when some bytes arrived. fault_ is set
// here only for end of stream; any other fault comes from the subclass.
Status ByteReader::read_exact(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        auto got = read_some(out.subspan(done));
        if (!got) return std::move(got).take_error();
        if (*got == 0) {
            fault_ = StreamFault::EndOfStream;
            return fail(kEndOfStreamSentence);
        }
        done += *got;
    }
    consumed_ += out.size();
    return {};
}

Result<std::uint8_t> ByteReader::read_u8() {
    std::uint8_t b = 0;
    if (auto s = read_exact({&b, 1}); !s) return std::move(s).take_error();
    return b;
}

Result<std::uint32_t> ByteReader::read_u32() {
    std::array<std::uint8_t, 4> b{};
    if (auto s = read_exact(b); !s) return std::move(s).take_error();
    return load_be32(b.data());
}

Status ByteReader::skip(std::uint64_t n) {
    std::array<std::uint8_t, 4096> sink{};
    while (n > 0) {
        // Example: n = 10000 reads 4096, then 4096, then 1808.
        std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, sink.size()));
        if (auto s = read_exact({sink.data(), piece}); !s) return s;
        n -= piece;
    }
    return {};
}

Result<const std::uint8_t*> ByteReader::read_block(std::size_t n, std::vector<std::uint8_t>& scratch) {
    if (const std::uint8_t* lent = borrow(n)) {
        // borrow bypasses read_exact, so the count has to be advanced here.
        consumed_ += n;
        return lent;
    }
    if (scratch.size() < n) scratch.resize(n);
    if (auto s = read_exact({scratch.data(), n}); !s) return std::move(s).take_error();
    return static_cast<const std::uint8_t*>(scratch.data());
}

MemoryReader::MemoryReader(std::span<const std::uint8_t> data, std::vector<std::size_t> pieces)
    : data_(data), pieces_(std::move(pieces)) {
    // A zero piece would make read_some return 0, which read_exact takes as end of stream. A
    // pattern of only zeros becomes no pattern.
    std::erase(pieces_, std::size_t{0});
}

MemoryReader::MemoryReader(std::vector<std::uint8_t>&& owned, std::vector<std::size_t> pieces)
    : owned_(std::move(owned)), data_(owned_), pieces_(std::move(pieces)) {
    std::erase(pieces_, std::size_t{0});
}

Result<std::size_t> MemoryReader::read_some(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), remaining());
    if (!pieces_.empty()) {
        // Example: pieces {3, 5} split a 10-byte read_exact into reads of 3, 5 and 2 bytes. The
        // last is capped by what read_exact still asks for.
        n = std::min(n, pieces_[next_piece_]);
        next_piece_ = (next_piece_ + 1) % pieces_.size();
    }
    if (n > 0) std::memcpy(out.data(), data_.data() + position_, n);
    position_ += n;
    return n;
}

const std::uint8_t* MemoryReader::borrow(std::size_t n) {
    if (!pieces_.empty() || n > remaining()) return nullptr;
    const std::uint8_t* lent = data_.data() + position_;
    position_ += n;
    return lent;
}

Status MemoryWriter::write_all(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

}  // namespace remote
