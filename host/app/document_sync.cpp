#include "host/app/document_sync.h"

#include "host/log/log.h"

namespace host {

bool DocumentSync::deliver_if_changed() {
    Document& document = store_.document();
    if (delivered_once_ && !document.has_uncommitted() && document.heads() == delivered_heads_) return false;
    // An edit left open by someone else would be refused by the next refresh; close it first.
    if (document.has_uncommitted()) {
        if (auto committed = store_.commit(); !committed) log_warning("document commit failed: " + committed.error());
    }
    app_.document_changed(document);
    if (document.has_uncommitted()) {
        if (auto committed = store_.commit(); !committed) log_warning("document commit failed: " + committed.error());
    }
    delivered_once_ = true;
    delivered_heads_ = document.heads();
    if (folder_) folder_->export_changes(document);
    return true;
}

base::Result<bool> DocumentSync::refresh_and_deliver() {
    auto refreshed = store_.refresh();
    if (!refreshed) return refreshed;
    return deliver_if_changed();
}

bool DocumentSync::import_and_deliver() {
    if (!folder_) return false;
    // Changes from elsewhere are refused while an edit is open.
    const bool told = deliver_if_changed();
    folder_->import(store_);
    return deliver_if_changed() || told;
}

}  // namespace host
