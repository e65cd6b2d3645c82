#pragma once
// The file a replica shares its document changes through: a header naming the format version
// and the writing replica, then append-only records, each carrying its length and the SHA-256
// of the change it holds. A folder-sync engine may hand the file over torn at any byte, so a
// reader takes what verifies and treats an incomplete tail as not arrived yet.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/document/change_codec.h"
#include "platform/base/result.h"

namespace host {

// A document replica's stable identity, kept in its database; shared by every instance that
// opens that database.
using ReplicaId = std::array<std::uint8_t, 16>;

struct ChangeFileFormat {
    static constexpr std::uint32_t version = 1;
    static constexpr std::size_t header_bytes = 32;
    static constexpr std::size_t record_header_bytes = 40;
    // One record holds one change, so it is bounded like a change.
    static constexpr std::size_t max_record_bytes = ChangeLimits::max_encoded_bytes;
    // A writer starts a new file past this size; a reader refuses anything far beyond it.
    static constexpr std::size_t segment_bytes = 1u << 20;
    static constexpr std::size_t max_file_bytes = 64u << 20;
};

Bytes encode_change_file_header(const ReplicaId& replica);
Bytes encode_change_record(ByteView change);

// Nothing while the header has not fully arrived; an error for a file that is not a change
// file, comes from another format version, or has a damaged header.
base::Result<std::optional<ReplicaId>> read_change_file_header(ByteView file);

struct RecordScan {
    // Changes whose hash verified, as views into the scanned bytes, in file order.
    std::vector<ByteView> changes;
    std::vector<std::size_t> offsets;  // where each of those records starts
    // Where a later scan of the grown file continues: the first damaged record, or the end of
    // what could be read (a torn tail waits there).
    std::size_t resume_at = 0;
    // Why the scan did not take everything up to the end; empty when only a torn tail is left.
    std::string problem;
};

// Scans the records of `file` (a whole change file, header included) from byte `from`.
// A record whose hash does not match is skipped and scanning goes on; a damaged length stops
// the scan, since nothing after it can be found.
RecordScan scan_change_records(ByteView file, std::size_t from);

}  // namespace host
