#pragma once
// Appends a replica's changes to its own files in a sync folder, and never touches any other
// file there. Every change the document holds goes in once, those it received from other
// replicas too, so a device that only ever meets this one still gets them. Instances sharing
// one document share its files under a lock file kept beside the document.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "host/document/document.h"
#include "host/sync/change_file.h"

namespace host {

class FolderWriter {
public:
    FolderWriter(std::string folder, ReplicaId replica, std::string lock_path);
    ~FolderWriter();
    FolderWriter(const FolderWriter&) = delete;
    FolderWriter& operator=(const FolderWriter&) = delete;

    // Appends each of `changes` (in the order given, which has dependencies first) that this
    // replica's files do not hold yet. Returns how many were appended.
    base::Result<std::size_t> append(const std::vector<EncodedChange>& changes);

    const ReplicaId& replica() const { return replica_; }

private:
    base::Status read_own_files();
    base::Status add_record(ByteView change);
    base::Status flush();

    std::string folder_;
    ReplicaId replica_{};
    std::string lock_path_;
    int lock_fd_ = -1;
    std::set<ChangeHash> written_;
    std::size_t considered_ = 0;  // changes[0, considered_) are known to be written
    unsigned segment_ = 0;        // the newest own file
    std::size_t segment_size_ = 0;
    std::size_t segment_read_ = 0;  // how far the newest own file has been read
    Bytes pending_;
    std::vector<ChangeHash> pending_hashes_;
    std::size_t appended_ = 0;
};

}  // namespace host
