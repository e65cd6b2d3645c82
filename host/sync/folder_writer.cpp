/*
 * Appends a replica's encoded changes to numbered segment files in the sync folder. append takes
 * an exclusive flock on the lock file and calls read_own_files to learn which change hashes the
 * replica's files already hold and where the newest segment ends. It then passes each unwritten
 * change to add_record, which buffers it in pending_ and moves to a new segment at the size limit.
 * Last, flush writes the buffer with pwrite and fdatasync. considered_, segment_, segment_size_
 * and segment_read_ persist between calls, so each append looks only at new input and new file
 * bytes.
 */
#include "host/sync/folder_writer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "host/sync/change_file_name.h"

namespace host {

namespace {

std::string errno_text() {
    return std::strerror(errno);
}

class LockHold {
public:
    explicit LockHold(int fd) : fd_(fd) {
        // Blocks until the exclusive lock is held, and waits again when a signal interrupts it.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~LockHold() { ::flock(fd_, LOCK_UN); }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

private:
    int fd_;
};

}  // namespace

FolderWriter::FolderWriter(std::string folder, ReplicaId replica, std::string lock_path)
    : folder_(std::move(folder)), replica_(replica), lock_path_(std::move(lock_path)) {}

FolderWriter::~FolderWriter() {
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Learns what this replica's files hold, another instance's appends included. Older segments
// are read once; the newest is read on from where the last look stopped. A torn tail left by a
// writer that died mid-record is cut off, so the next record starts where a reader expects it.
base::Status FolderWriter::read_own_files() {
    std::error_code ec;
    // Starts from the current segment, so older segments already read on an earlier call are not
    // read again.
    unsigned newest = segment_;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto segment = own_segment(it->path().filename().string(), replica_)) newest = std::max(newest, *segment);
    }
    if (ec) return base::fail("the sync folder " + folder_ + " cannot be read: " + ec.message());
    for (unsigned segment = segment_; segment <= newest; ++segment) {
        const std::string path = folder_ + "/" + change_file_name(replica_, segment);
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        const Bytes bytes{std::istreambuf_iterator<char>(in), {}};
        // Only the segment looked at last has a known read position. Later segments are read from
        // their start.
        const std::size_t from = segment == segment_ ? segment_read_ : 0;
        auto header = read_change_file_header(bytes);
        // Covers a file whose header fails to parse, one without a header, and one whose header
        // names another replica.
        if (!header || !*header || **header != replica_) {
            // Not a file this replica could have finished: start it afresh.
            if (::truncate(path.c_str(), 0) != 0) return base::fail("the sync file " + path + " cannot be reset");
            segment_ = segment;
            segment_size_ = 0;
            segment_read_ = 0;
            continue;
        }
        const RecordScan scan = scan_change_records(bytes, from);
        for (const ByteView change : scan.changes) written_.insert(hash_bytes(change));
        // resume_at is where the last whole record ends, and bytes past it are a torn tail. For
        // example, a 1000-byte file whose last full record ends at 960 is cut to 960.
        if (scan.resume_at < bytes.size()) {
            if (::truncate(path.c_str(), static_cast<off_t>(scan.resume_at)) != 0) {
                return base::fail("the sync file " + path + " cannot be repaired: " + errno_text());
            }
        }
        segment_ = segment;
        segment_size_ = scan.resume_at;
        segment_read_ = scan.resume_at;
    }
    return {};
}

// Records gather in memory and reach the newest file in one write and one sync.
base::Status FolderWriter::flush() {
    if (pending_.empty()) return {};
    const std::string path = folder_ + "/" + change_file_name(replica_, segment_);
    // Neither O_APPEND nor O_TRUNC is used: pwrite places the bytes at segment_size_, so a cut
    // tail is written over in place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return base::fail("the sync file " + path + " cannot be written: " + errno_text());
    std::size_t done = 0;
    while (done < pending_.size()) {
        const ssize_t n =
            ::pwrite(fd, pending_.data() + done, pending_.size() - done, static_cast<off_t>(segment_size_ + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = errno_text();
            ::close(fd);
            return base::fail("the sync file " + path + " cannot be written: " + why);
        }
        done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    if (!synced) return base::fail("the sync file " + path + " cannot be written: " + errno_text());
    // Sizes and written_ move only after the data sync succeeds.
    segment_size_ += pending_.size();
    segment_read_ = segment_size_;
    pending_.clear();
    written_.insert(pending_hashes_.begin(), pending_hashes_.end());
    appended_ += pending_hashes_.size();
    pending_hashes_.clear();
    return {};
}

base::Status FolderWriter::add_record(ByteView change) {
    // Moving to a new segment flushes the full one first, so no record spans two files. The check
    // uses the size before this record, so a segment may pass segment_bytes by one record.
    if (segment_size_ + pending_.size() >= ChangeFileFormat::segment_bytes) {
        if (auto flushed = flush(); !flushed) return flushed;
        ++segment_;
        segment_size_ = 0;
        segment_read_ = 0;
    }
    // A fresh segment begins with the replica's header, which read_own_files checks on the next
    // look.
    if (segment_size_ + pending_.size() == 0) pending_ = encode_change_file_header(replica_);
    const Bytes record = encode_change_record(change);
    pending_.insert(pending_.end(), record.begin(), record.end());
    return {};
}

base::Result<std::size_t> FolderWriter::append(const std::vector<EncodedChange>& changes) {
    // Nothing is new since the last successful append, so neither the lock nor the folder is
    // touched.
    if (considered_ >= changes.size()) return std::size_t{0};
    if (lock_fd_ < 0) {
        lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock_fd_ < 0) return base::fail("the lock file " + lock_path_ + " cannot be opened: " + errno_text());
    }
    LockHold hold(lock_fd_);
    if (auto read = read_own_files(); !read) return std::move(read).take_error();
    const std::size_t first = considered_;
    for (; considered_ < changes.size(); ++considered_) {
        const EncodedChange& change = changes[considered_];
        // Changes already in this replica's files are skipped by hash, including those written by
        // another instance sharing the lock.
        if (written_.contains(change.hash)) continue;
        // add_record fails only when flushing a full segment fails. The loop stops there, and the
        // flush below decides the result.
        if (!add_record(change.bytes)) break;
        pending_hashes_.push_back(change.hash);
    }
    // What could not be written is tried again at the next append.
    if (auto flushed = flush(); !flushed) {
        // Goes back to the first change of this call. Changes flushed to an earlier segment during
        // this call are already in written_ and are skipped next time.
        considered_ = first;
        pending_.clear();
        pending_hashes_.clear();
        appended_ = 0;
        return std::move(flushed).take_error();
    }
    // appended_ counts every flush of this call, including those made when moving to a new
    // segment, and starts again from zero.
    return std::exchange(appended_, 0);
}

}  // namespace host
