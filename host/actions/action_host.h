#pragma once
// The host's dispatch of typed edits: apply to the shared document, save and replicate the
// change through the store, and keep a record for the history.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/typed_action.h"
#include "host/document/document_store.h"
#include "platform/base/result.h"

namespace host {

// Who asked for an edit, and under which label the history shows it.
struct InvocationContext {
    std::string source_id;  // reverse-domain identifier of the caller
    std::string application_name;
    std::string label;             // humanised action name
    std::optional<ActorId> actor;  // filled in by the dispatch with the document's actor
    bool operator==(const InvocationContext&) const = default;
};

struct DispatchedAction {
    std::string kind;
    std::string description;  // the typed action's debug description
    InvocationContext context;
    std::vector<ChangeHash> heads_before;
    std::vector<ChangeHash> heads_after;
};

// Kept by the application, filled by the dispatch. The baseline is the document's heads from
// before the first edit dispatched since the host last collected it.
class EditRecord {
public:
    // Hands the baseline over once and leaves none.
    std::optional<std::vector<ChangeHash>> take_baseline();
    bool has_baseline() const { return baseline_.has_value(); }
    const std::optional<DispatchedAction>& last_dispatched() const { return last_; }

private:
    friend class ActionHost;
    std::optional<std::vector<ChangeHash>> baseline_;
    std::optional<DispatchedAction> last_;
};

class ActionHost {
public:
    // Records the baseline, applies the action and commits whatever it changed to the store,
    // which writes it where every other instance reads it. On success the record names this
    // action. A failed apply or save is returned, never thrown, and leaves the document as it
    // was: whatever the apply changed before failing is taken back.
    static base::Status dispatch_with_context(EditRecord& record, DocumentStore& store, std::string_view kind,
                                              const TypedAction& action, const InvocationContext& context);
};

}  // namespace host
