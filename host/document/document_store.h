#pragma once
// A document kept in a SQLite file as an append-only log of changes, one transaction per
// change. Several processes may open the same file; each writes under a fresh actor and sees
// the others' changes on refresh(). A file that is not a document file, or is damaged, is
// refused and left exactly as it was.
#include <memory>
#include <string>
#include <string_view>

#include "host/document/document.h"
#include "platform/base/result.h"

namespace host {

struct StoreOptions {
    // Each commit waits until the change is on disk. Without it a crashed process still loses
    // nothing it committed, but a power cut may lose the newest changes.
    bool sync_each_commit = true;
};

class DocumentStore {
public:
    static base::Result<DocumentStore> open(const std::string& path, StoreOptions options = {});

    ~DocumentStore();
    DocumentStore(DocumentStore&&) noexcept;
    DocumentStore& operator=(DocumentStore&&) noexcept;

    Document& document();
    const Document& document() const;
    const std::string& path() const;

    // Groups the edits made since the last commit into one change and appends it to the file.
    // True when a change was written. A change that could not be written is taken back from
    // the document and never written later; the error says why in a few words a user can act
    // on ("the disk is full").
    base::Result<bool> commit();
    // The file could be opened for reading only: every commit will fail.
    bool read_only() const;

    // Loads what other instances appended since the last look; true when the document changed.
    // Costs one query when nothing changed. Refused while edits are uncommitted.
    base::Result<bool> refresh();

    // A change from another replica, applied with any waiting changes it released; they reach
    // the file at keep_imports() (or the next commit), all in one transaction.
    base::Result<ApplyReport> import_change(ByteView encoded);
    // A failure leaves them applied and tried again at the next call; the sync folder still
    // holds them should the program stop first.
    base::Status keep_imports();

    // The identity of this document file's replica, made at the first call and the same for
    // every instance that opens the file; unlike the actor, it outlives the process.
    base::Result<ActorId> replica_identity();
    // Settings the host keeps with the document; empty when never set.
    std::string setting(std::string_view key) const;
    base::Status set_setting(std::string_view key, std::string_view value);

private:
    struct State;
    explicit DocumentStore(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// $XDG_DATA_HOME/<application id>/document.sqlite3, or ~/.local/share/... when XDG_DATA_HOME is
// unset or not an absolute path.
base::Result<std::string> default_document_path(std::string_view application_id);

}  // namespace host
