/*
 * Writes and reads the byte layout of a change file, with every integer little-endian. The 32-byte
 * header is the magic, the format version and the replica id (28 bytes), then a check word cut
 * from the SHA-256 of those bytes. Each record is 40 bytes of length, the length's complement and
 * the change's hash, followed by the change. Readers answer "not yet" for a file cut short and
 * give an error for bytes that disagree with the layout.
 */
#include "host/sync/change_file.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace {

constexpr std::uint8_t magic[8] = {'O', 'D', 'O', 'C', 'S', 'Y', 'N', 'C'};

void put_u32(Bytes& out, std::uint32_t v) {
    // Little-endian: byte i holds bits 8i to 8i+7.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The caller must guarantee four readable bytes at p.
std::uint32_t get_u32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// The header's own check: the first four bytes of the SHA-256 of what precedes it.
std::uint32_t header_check(ByteView before) {
    const ChangeHash hash = hash_bytes(before);
    return get_u32(hash.data());
}

}  // namespace

// 8 magic bytes, 4 of version and 16 of replica make the 28 bytes the check covers; the check
// brings the header to header_bytes.
Bytes encode_change_file_header(const ReplicaId& replica) {
    Bytes out(magic, magic + sizeof magic);
    put_u32(out, ChangeFileFormat::version);
    out.insert(out.end(), replica.begin(), replica.end());
    put_u32(out, header_check(out));
    return out;
}

Bytes encode_change_record(ByteView change) {
    Bytes out;
    out.reserve(ChangeFileFormat::record_header_bytes + change.size());
    const auto length = static_cast<std::uint32_t>(change.size());
    put_u32(out, length);
    // The complement lets a reader reject a damaged length before trusting it to find the next
    // record.
    put_u32(out, ~length);
    const ChangeHash hash = hash_bytes(change);
    out.insert(out.end(), hash.begin(), hash.end());
    out.insert(out.end(), change.begin(), change.end());
    return out;
}

base::Result<std::optional<ReplicaId>> read_change_file_header(ByteView file) {
    const std::size_t known = std::min(file.size(), sizeof magic);
    // Only the bytes present are compared, so a file torn inside the magic, or an empty one,
    // passes here and is reported as not arrived below.
    if (!std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(known), magic)) {
        return base::fail("it is not a change file of this program");
    }
    // The version comes first so that a later format may change everything after it.
    if (file.size() < sizeof magic + 4) return std::optional<ReplicaId>{};
    const std::uint32_t version = get_u32(file.data() + sizeof magic);
    if (version != ChangeFileFormat::version) {
        return base::fail("it was written by another version of this program (format " + std::to_string(version) + ")");
    }
    if (file.size() < ChangeFileFormat::header_bytes) return std::optional<ReplicaId>{};
    // The check word sits at byte 28, right after the bytes it covers.
    if (get_u32(file.data() + 28) != header_check(file.first(28))) return base::fail("its header is damaged");
    ReplicaId replica{};
    // The replica follows the 8-byte magic and the 4-byte version.
    std::memcpy(replica.data(), file.data() + 12, replica.size());
    return std::optional<ReplicaId>{replica};
}

RecordScan scan_change_records(ByteView file, std::size_t from) {
    RecordScan scan;
    // Scanning never starts inside the header, so a from of 0 means the first record.
    std::size_t pos = std::max(from, ChangeFileFormat::header_bytes);
    std::optional<std::size_t> first_damaged;
    std::size_t damaged = 0;
    // The min keeps the subtraction from wrapping when pos lies past the end of the file.
    while (file.size() - std::min(pos, file.size()) >= ChangeFileFormat::record_header_bytes) {
        const std::uint8_t* at = file.data() + pos;
        const std::uint32_t length = get_u32(at);
        // A zero length is refused with the rest: a record always holds a change.
        if (get_u32(at + 4) != ~length || length == 0 || length > ChangeFileFormat::max_record_bytes) {
            scan.problem = "the record at byte " + std::to_string(pos) + " is damaged";
            break;
        }
        const std::size_t end = pos + ChangeFileFormat::record_header_bytes + length;
        // Example: a 32-byte header and a record of length 5 give end = 32+40+5 = 77; with only 60
        // bytes present the loop stops and pos stays 32.
        if (end > file.size()) break;  // torn tail: the rest has not arrived yet
        const ByteView change = file.subspan(pos + ChangeFileFormat::record_header_bytes, length);
        const ChangeHash hash = hash_bytes(change);
        if (std::equal(hash.begin(), hash.end(), at + 8)) {
            scan.changes.push_back(change);
            scan.offsets.push_back(pos);
        } else {
            if (!first_damaged) first_damaged = pos;
            ++damaged;
        }
        pos = end;
    }
    // Resuming at the first mismatch means a later scan reads that record again, and every record
    // after it, once the file has grown or been replaced.
    scan.resume_at = first_damaged ? *first_damaged : pos;
    if (damaged > 0 && scan.problem.empty()) {
        scan.problem = std::to_string(damaged) + (damaged == 1 ? " record does" : " records do") + " not match " +
                       (damaged == 1 ? "its" : "their") + " hash, the first at byte " + std::to_string(*first_damaged);
    }
    return scan;
}

}  // namespace host
