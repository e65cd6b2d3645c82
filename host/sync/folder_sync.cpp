/*
 * Ties one document store to a sync folder. open makes the folder, asks the store for its replica
 * identity, and builds a reader, a writer that locks through a file beside the document, and an
 * inotify watch. import feeds the reader's new changes into the store and then asks the store to
 * keep them. export_changes hands the document's changes to the writer. Failures are not returned
 * but kept as sentences in separate fields, and summary reports the first one found in a fixed
 * order.
 */
#include "host/sync/folder_sync.h"

#include <filesystem>

namespace host {

std::unique_ptr<FolderSync> FolderSync::open(DocumentStore& store, const std::string& folder) {
    std::unique_ptr<FolderSync> sync(new FolderSync(folder));
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        // Returning here leaves reader_, writer_ and watch_ empty, so import, export_changes and
        // replica do nothing and summary shows this sentence.
        sync->open_problem_ = "The sync folder " + folder + " cannot be made: " + ec.message() + ".";
        return sync;
    }
    auto replica = store.replica_identity();
    if (!replica) {
        sync->open_problem_ = "The document cannot be synchronised: " + replica.error() + ".";
        return sync;
    }
    sync->reader_.emplace(folder, *replica);
    sync->writer_ = std::make_unique<FolderWriter>(folder, *replica, store.path() + ".sync-lock");
    auto watch = FolderWatch::open(folder);
    if (watch) {
        sync->watch_.emplace(std::move(watch).value());
    } else {
        // The reader and writer still work without a watch. wake_fd then gives -1 and take_wake
        // stays false.
        sync->open_problem_ = watch.error();
    }
    return sync;
}

bool FolderSync::take_wake() {
    return watch_ && watch_->drain();
}

bool FolderSync::import(DocumentStore& store) {
    if (!reader_) return false;
    const auto sink = [&store](ByteView change) { return store.import_change(change); };
    const bool changed = reader_->read_folder(sink) > 0;
    auto kept = store.keep_imports();
    // Assigned on every call, so a later keep that succeeds clears an earlier problem.
    // write_problem_ works the same way.
    keep_problem_ =
        kept ? "" : "The document file did not take the changes from the sync folder: " + kept.error() + ".";
    return changed;
}

void FolderSync::export_changes(const Document& document) {
    if (!writer_) return;
    auto appended = writer_->append(document.changes());
    write_problem_ = appended ? "" : "Changes cannot be written to the sync folder: " + appended.error() + ".";
}

std::optional<ReplicaId> FolderSync::replica() const {
    if (!writer_) return std::nullopt;
    return writer_->replica();
}

SyncSummary FolderSync::summary() const {
    SyncSummary summary;
    // Enabled is set even when open failed, so the summary can carry open_problem_.
    summary.enabled = true;
    if (reader_) summary.devices = reader_->replicas().size();
    if (!open_problem_.empty()) {
        summary.problem = open_problem_;
    } else if (!keep_problem_.empty()) {
        summary.problem = keep_problem_;
    } else if (!write_problem_.empty()) {
        summary.problem = write_problem_;
    } else if (reader_ && !reader_->folder_problem().empty()) {
        summary.problem = reader_->folder_problem();
    } else if (reader_) {
        if (const auto refused = reader_->refused(); !refused.empty()) summary.problem = refused.front().sentence;
    }
    return summary;
}

}  // namespace host
