#pragma once
// One document store's exchange through a sync folder: what it reads, what it writes, and what
// a person should know about it. Problems never stop the program; they are shown instead.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/document/document_store.h"
#include "host/sync/folder_reader.h"
#include "host/sync/folder_watch.h"
#include "host/sync/folder_writer.h"
#include "host/sync/sync_summary.h"

namespace host {

class FolderSync {
public:
    // The folder is made when missing. A folder that cannot be used still gives an object,
    // whose summary says why.
    static std::unique_ptr<FolderSync> open(DocumentStore& store, const std::string& folder);

    const std::string& folder() const { return folder_; }
    // Readable when the folder changed; -1 when it cannot be watched.
    int wake_fd() const { return watch_ ? watch_->fd() : -1; }
    // Clears the wake-up; true when a change file was touched.
    bool take_wake();

    // Applies what is new in the folder to the store; true when the document changed. The
    // document must have no open edits.
    bool import(DocumentStore& store);
    // Appends the changes the folder lacks from this replica; a failure is kept for the summary
    // and tried again at the next call.
    void export_changes(const Document& document);

    SyncSummary summary() const;
    std::optional<ReplicaId> replica() const;
    const FolderReader* reader() const { return reader_ ? &*reader_ : nullptr; }

private:
    explicit FolderSync(std::string folder) : folder_(std::move(folder)) {}

    std::string folder_;
    std::string open_problem_;
    std::string write_problem_;
    std::string keep_problem_;
    std::optional<FolderReader> reader_;
    std::unique_ptr<FolderWriter> writer_;
    std::optional<FolderWatch> watch_;
};

}  // namespace host
