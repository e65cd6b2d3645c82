/*
 * Implements the dispatch of typed edits. It takes the document's heads before the edit and keeps
 * them as the record's baseline if none is pending. It then commits any open edits first, applies
 * the action, rolls back on failure and commits on success. Only after both commits succeed does
 * it store the dispatched action with the heads before and after.
 */
#include "host/actions/action_host.h"

#include <utility>

namespace host {

// Leaves the baseline empty, so the next dispatch records a fresh one.
std::optional<std::vector<ChangeHash>> EditRecord::take_baseline() {
    return std::exchange(baseline_, std::nullopt);
}

base::Status ActionHost::dispatch_with_context(EditRecord& record, DocumentStore& store, std::string_view kind,
                                               const TypedAction& action, const InvocationContext& context) {
    Document& document = store.document();
    std::vector<ChangeHash> before = document.heads();
    // This is set before any step that can fail, so a failed dispatch still leaves a baseline
    // behind.
    if (!record.baseline_) record.baseline_ = before;

    // Open edits of someone else's would be taken back with a failed apply; keep them apart.
    if (document.has_uncommitted()) {
        if (auto saved = store.commit(); !saved) return base::fail(saved.error());
    }
    if (const base::Status applied = action.apply(document); !applied) {
        document.rollback();
        return applied;
    }
    if (const base::Result<bool> saved = store.commit(); !saved) return base::fail(saved.error());

    InvocationContext enriched = context;
    enriched.actor = document.actor();
    // The context is copied so that the caller's stays untouched, and the actor is filled in from
    // the document.
    record.last_ = DispatchedAction{std::string(kind), action.debug_description(), std::move(enriched),
                                    std::move(before), document.heads()};
    return {};
}

}  // namespace host
