#pragma once
// Byte streams that the RFB decoders read from and the encoders write to. A socket or a
// memory buffer backs them, so the same protocol code runs in the worker, tests and fuzzers.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace remote {

// Why the last read or write failed, for callers that treat some failures differently.
enum class StreamFault { None, EndOfStream, TimedOut, Abandoned, Other };

// The sentence of a read that met the end of the stream.
inline constexpr const char* kEndOfStreamSentence = "the VNC server closed the connection";

class ByteReader {
public:
    virtual ~ByteReader() = default;

    // Exactly out.size() bytes, or a failure; a short read is an end-of-stream failure.
    Status read_exact(std::span<std::uint8_t> out);
    Result<std::uint8_t> read_u8();
    Result<std::uint32_t> read_u32();
    // Reads and drops n bytes in bounded pieces; nothing of size n is allocated.
    Status skip(std::uint64_t n);
    // n contiguous bytes: borrowed from the stream's own buffer when it holds them, otherwise
    // read into `scratch`. Valid until the next read.
    Result<const std::uint8_t*> read_block(std::size_t n, std::vector<std::uint8_t>& scratch);
    // n bytes lent from the stream's own buffer and consumed, or null (nothing consumed) when
    // it does not hold them all. Valid until the next read.
    const std::uint8_t* lend(std::size_t n) { return borrow(n); }

    StreamFault fault() const { return fault_; }
    // Bytes handed out so far, for measuring what a message weighs.
    std::uint64_t consumed() const { return consumed_; }

protected:
    // Up to out.size() bytes (at least one), 0 at the end of the stream, or a failure.
    virtual Result<std::size_t> read_some(std::span<std::uint8_t> out) = 0;
    // Exactly n bytes held in memory, consumed; null when the stream cannot lend them.
    virtual const std::uint8_t* borrow(std::size_t) { return nullptr; }
    void set_fault(StreamFault fault) { fault_ = fault; }

private:
    StreamFault fault_ = StreamFault::None;
    std::uint64_t consumed_ = 0;
};

class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual Status write_all(std::span<const std::uint8_t> bytes) = 0;
};

// Reads from bytes the caller keeps alive. An optional piece pattern limits each underlying
// read to the next piece size in turn (cycling), to replay a message as it might arrive.
class MemoryReader final : public ByteReader {
public:
    explicit MemoryReader(std::span<const std::uint8_t> data, std::vector<std::size_t> pieces = {});
    // Keeps the bytes itself, so a temporary can be read.
    explicit MemoryReader(std::vector<std::uint8_t>&& owned, std::vector<std::size_t> pieces = {});
    MemoryReader(const MemoryReader&) = delete;
    MemoryReader& operator=(const MemoryReader&) = delete;
    std::size_t remaining() const { return data_.size() - position_; }

protected:
    Result<std::size_t> read_some(std::span<std::uint8_t> out) override;
    // Lends only when no piece pattern is set, so that pieces exercise the copying path.
    const std::uint8_t* borrow(std::size_t n) override;

private:
    std::vector<std::uint8_t> owned_;
    std::span<const std::uint8_t> data_;
    std::vector<std::size_t> pieces_;
    std::size_t position_ = 0;
    std::size_t next_piece_ = 0;
};

class MemoryWriter final : public ByteWriter {
public:
    Status write_all(std::span<const std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    void clear() { bytes_.clear(); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Big-endian field access for fixed-size headers read in one piece.
inline std::uint16_t load_be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
inline void store_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}
inline void store_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace remote
