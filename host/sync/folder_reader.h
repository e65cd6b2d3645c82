#pragma once
// Imports the changes other replicas put in a sync folder. Each file is read from where the
// last look stopped; a file that shrank or names another replica is read again from the start.
// Nothing read from the folder ever removes anything: a file that disappears is only forgotten.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/document/document.h"
#include "host/sync/change_file.h"

namespace host {

// Takes one verified change; the report counts what it made apply.
using ChangeSink = std::function<base::Result<ApplyReport>(ByteView change)>;

struct ReplicaSeen {
    ReplicaId replica{};
    std::int64_t last_change_ms = 0;  // modification time of its newest file that held changes
};

struct RefusedFile {
    std::string name;
    std::string sentence;  // names the file and why
};

class FolderReader {
public:
    FolderReader(std::string folder, ReplicaId own);

    // Reads every change file in the folder that changed since the last look, except this
    // replica's own. Returns how many changes applied.
    std::size_t read_folder(const ChangeSink& sink);

    const std::vector<ReplicaSeen>& replicas() const { return replicas_; }
    std::uint64_t imported() const { return imported_; }
    // Files refused as they are now; a file leaves the list when a later copy reads well.
    std::vector<RefusedFile> refused() const;
    // Problems with the folder itself (it cannot be listed).
    const std::string& folder_problem() const { return folder_problem_; }

private:
    struct Cursor {
        std::optional<ReplicaId> replica;
        std::size_t offset = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t mtime_ns = -1;
        std::string problem;
    };
    std::size_t read_file(const std::string& name, Cursor& cursor, const ChangeSink& sink);
    void note_replica(const ReplicaId& replica, std::int64_t mtime_ms);

    std::string folder_;
    ReplicaId own_{};
    std::map<std::string, Cursor> cursors_;
    std::vector<ReplicaSeen> replicas_;
    std::uint64_t imported_ = 0;
    std::string folder_problem_;
};

}  // namespace host
