#pragma once
// Delivers document changes to the application: once at start, then whenever the document's
// heads differ from those last delivered (an edit of this instance, or one loaded from
// another instance by refresh or from another device through the sync folder). Edits the
// application makes while it is told are committed, and every change reaches the sync folder.
#include <vector>

#include "host/app/application.h"
#include "host/sync/folder_sync.h"

namespace host {

class DocumentSync {
public:
    DocumentSync(Application& app, DocumentStore& store) : app_(app), store_(store) {}

    // Changes of the document also travel through this folder from now on.
    void set_folder(FolderSync* folder) { folder_ = folder; }

    // Tells the application when the document changed since the last delivery (always the
    // first time). True when it was told.
    bool deliver_if_changed();
    // Loads other instances' changes, then delivers. A failed refresh is returned.
    base::Result<bool> refresh_and_deliver();
    // Applies what other devices put in the sync folder, then delivers. True when told.
    bool import_and_deliver();

private:
    Application& app_;
    DocumentStore& store_;
    FolderSync* folder_ = nullptr;
    bool delivered_once_ = false;
    std::vector<ChangeHash> delivered_heads_;
};

}  // namespace host
