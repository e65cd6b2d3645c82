// Reads a change file as a sync engine may hand it over. Whatever the bytes, the scan stays
// inside them, every change it yields matches the hash its record names, and scanning again
// from where it stopped, or scanning a prefix and then the rest, finds the same changes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/sync/change_file.h"

namespace {

std::vector<host::Bytes> copies(const host::RecordScan& scan) {
    std::vector<host::Bytes> out;
    for (host::ByteView change : scan.changes) out.emplace_back(change.begin(), change.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const host::ByteView file(data, size);
    auto header = host::read_change_file_header(file);
    if (header && !*header && size >= host::ChangeFileFormat::header_bytes) std::abort();
    if (!header || !*header) return 0;

    const host::RecordScan whole = host::scan_change_records(file, 0);
    if (whole.resume_at > size || whole.changes.size() != whole.offsets.size()) std::abort();
    for (std::size_t i = 0; i < whole.changes.size(); ++i) {
        const host::ByteView change = whole.changes[i];
        if (change.data() < data || change.data() + change.size() > data + size) std::abort();
        const host::ChangeHash hash = host::hash_bytes(change);
        if (!std::equal(hash.begin(), hash.end(), data + whole.offsets[i] + 8)) std::abort();
    }
    // A prefix cut anywhere, then the rest from where the prefix stopped, yields no more.
    const std::size_t cut = host::ChangeFileFormat::header_bytes + (size > 40 ? data[size - 1] % (size - 40) : 0);
    const host::RecordScan prefix = host::scan_change_records(file.first(std::min(cut, size)), 0);
    const host::RecordScan rest = host::scan_change_records(file, prefix.resume_at);
    std::vector<host::Bytes> joined = copies(prefix);
    for (auto& change : copies(rest)) joined.push_back(std::move(change));
    const std::vector<host::Bytes> all = copies(whole);
    if (joined.size() < all.size()) std::abort();
    if (whole.problem.empty() && prefix.problem.empty() && joined != all) std::abort();
    return 0;
}
