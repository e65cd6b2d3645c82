/*
 * Polls a sync folder for other replicas' change files and passes each verified change to a sink.
 * read_folder lists the candidate names, drops the cursors of names now gone and calls read_file
 * on each remaining name in name order. read_file reopens the file, skips it when inode, size and
 * modification time all match the last look, and otherwise reads it whole, checks the header and
 * scans records from the saved offset. Each name's Cursor keeps that offset, the fingerprint and
 * the current refusal, which refused() reports.
 */
#include "host/sync/folder_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "host/sync/change_file_name.h"

namespace host {

namespace {

// Reads the whole of an open file whose size is known and bounded.
base::Result<Bytes> read_all(int fd, std::size_t size) {
    Bytes bytes(size);
    std::size_t done = 0;
    while (done < size) {
        // pread takes its position from done, so the descriptor's file offset plays no part; a
        // signal only retries.
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return base::fail(std::strerror(errno));
        if (n == 0) break;  // shrank while read: the rest counts as not arrived
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

FolderReader::FolderReader(std::string folder, ReplicaId own) : folder_(std::move(folder)), own_(own) {}

std::size_t FolderReader::read_folder(const ChangeSink& sink) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable folder instead of throwing.
    std::filesystem::directory_iterator it(folder_, ec);
    if (ec) {
        folder_problem_ = "The sync folder " + folder_ + " cannot be read: " + ec.message() + ".";
        return 0;
    }
    folder_problem_.clear();
    std::set<std::string> present;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // This replica's own segment files are skipped; other names, conflict copies among them,
        // are read.
        if (!is_change_file_name(name) || own_segment(name, own_)) continue;
        present.insert(name);
    }
    if (ec) folder_problem_ = "The sync folder " + folder_ + " cannot be read: " + ec.message() + ".";
    // A file that went away is forgotten, never undone.
    std::erase_if(cursors_, [&](const auto& entry) { return !present.contains(entry.first); });
    std::size_t applied = 0;
    // A name seen for the first time gets a fresh cursor whose size of -1 never matches, so it is
    // always read.
    for (const std::string& name : present) applied += read_file(name, cursors_[name], sink);
    return applied;
}

std::size_t FolderReader::read_file(const std::string& name, Cursor& cursor, const ChangeSink& sink) {
    const std::string path = folder_ + "/" + name;
    const auto refuse = [&](const std::string& why) {
        cursor.problem = "The sync file " + path + " was refused: " + why + ".";
    };
    // A sync engine replaces a file by renaming a new one over it, so it is opened afresh.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A file gone between listing and open is skipped without a refusal.
        if (errno != ENOENT) refuse(std::string("it cannot be opened (") + std::strerror(errno) + ")");
        return 0;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse("it is not a regular file");
        return 0;
    }
    const std::int64_t mtime_ns = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    // An unchanged file keeps its cursor, its earlier refusal included.
    if (st.st_ino == cursor.inode && st.st_size == cursor.size && mtime_ns == cursor.mtime_ns) {
        ::close(fd);
        return 0;
    }
    // The fingerprint is stored before the size check, so an oversized file is refused once and
    // not read again until it changes.
    cursor.inode = st.st_ino;
    cursor.size = st.st_size;
    cursor.mtime_ns = mtime_ns;
    if (static_cast<std::uint64_t>(st.st_size) > ChangeFileFormat::max_file_bytes) {
        ::close(fd);
        refuse("it is larger than " + std::to_string(ChangeFileFormat::max_file_bytes >> 20) + " MiB");
        return 0;
    }
    auto bytes = read_all(fd, static_cast<std::size_t>(st.st_size));
    ::close(fd);
    if (!bytes) {
        refuse("it cannot be read (" + bytes.error() + ")");
        return 0;
    }
    const ByteView file(*bytes);
    auto header = read_change_file_header(file);
    if (!header) {
        refuse(header.error());
        return 0;
    }
    cursor.problem.clear();
    if (!*header) return 0;  // not arrived yet
    // The offset restarts at 0 for a first look (no replica yet), for a file now naming another
    // replica, or for one shorter than where the last look stopped.
    if (cursor.replica != **header || cursor.offset > file.size()) cursor.offset = 0;
    cursor.replica = **header;

    RecordScan scan = scan_change_records(file, cursor.offset);
    std::size_t applied = 0;
    // Records the scan could not take are read again from here; the loop below may move this back.
    cursor.offset = scan.resume_at;
    for (std::size_t i = 0; i < scan.changes.size(); ++i) {
        // Changes go to the sink in file order, and the first refusal stops the rest.
        auto report = sink(scan.changes[i]);
        if (!report) {
            // Tried again from here when the file changes: a change that waits too long or
            // that this version cannot read may be followed by ones that depend on it.
            cursor.offset = std::min(cursor.offset, scan.offsets[i]);
            scan.problem =
                "the change at byte " + std::to_string(scan.offsets[i]) + " was not taken (" + report.error() + ")";
            break;
        }
        applied += report->applied;
    }
    // A conflict copy can carry this replica's own id, which is not listed as a seen replica; the
    // time is converted from nanoseconds to milliseconds.
    if (!scan.changes.empty() && **header != own_) note_replica(**header, mtime_ns / 1'000'000);
    if (!scan.problem.empty()) refuse(scan.problem);
    imported_ += applied;
    return applied;
}

// A linear search over the replicas seen so far; each keeps the newest modification time reported
// for it.
void FolderReader::note_replica(const ReplicaId& replica, std::int64_t mtime_ms) {
    for (ReplicaSeen& seen : replicas_) {
        if (seen.replica == replica) {
            seen.last_change_ms = std::max(seen.last_change_ms, mtime_ms);
            return;
        }
    }
    replicas_.push_back(ReplicaSeen{replica, mtime_ms});
}

std::vector<RefusedFile> FolderReader::refused() const {
    std::vector<RefusedFile> out;
    for (const auto& [name, cursor] : cursors_) {
        if (!cursor.problem.empty()) out.push_back(RefusedFile{name, cursor.problem});
    }
    return out;
}

}  // namespace host
