#pragma once
// Delivers document changes to the application: once at start, then whenever the document's
// heads differ from those last delivered (an edit of this instance, or one loaded from
// another instance by refresh). Edits the application makes while it is told are committed.
#include <vector>

#include "host/app/application.h"

namespace host {

class DocumentSync {
public:
    DocumentSync(Application& app, DocumentStore& store) : app_(app), store_(store) {}

    // Tells the application when the document changed since the last delivery (always the
    // first time). True when it was told.
    bool deliver_if_changed();
    // Loads other instances' changes, then delivers. A failed refresh is returned.
    base::Result<bool> refresh_and_deliver();

private:
    Application& app_;
    DocumentStore& store_;
    bool delivered_once_ = false;
    std::vector<ChangeHash> delivered_heads_;
};

}  // namespace host
