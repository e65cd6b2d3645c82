#include "host/actions/action_host.h"

#include <utility>

namespace host {

std::optional<std::vector<ChangeHash>> EditRecord::take_baseline() { return std::exchange(baseline_, std::nullopt); }

remote::Status ActionHost::dispatch_with_context(EditRecord& record, DocumentStore& store, std::string_view kind,
                                                 const TypedAction& action, const InvocationContext& context) {
    Document& document = store.document();
    std::vector<ChangeHash> before = document.heads();
    if (!record.baseline_) record.baseline_ = before;

    const remote::Status applied = action.apply(document);
    const remote::Result<bool> saved = store.commit();
    if (!applied) return applied;
    if (!saved) return remote::fail(saved.error());

    InvocationContext enriched = context;
    enriched.actor = document.actor();
    record.last_ = DispatchedAction{std::string(kind), action.debug_description(), std::move(enriched),
                                    std::move(before), document.heads()};
    return {};
}

}  // namespace host
