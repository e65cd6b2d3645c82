/*
 * Sends the application's own edits through the host dispatch, each wrapped in a TypedRemoteAction
 * with a context carrying the source id, application name and the action's humanized label.
 */
#include "actions/edit_dispatch.h"

#include "actions/action_codec.h"
#include "actions/action_decoder.h"
#include "host/log/log.h"

namespace remote {

host::InvocationContext edit_context(const RemoteAction& action) {
    return host::InvocationContext{std::string(kActionSourceId), std::string(kApplicationName), action_label(action),
                                   std::nullopt};
}

Status dispatch_edit(host::EditRecord& record, host::DocumentStore& store, const RemoteAction& action) {
    const TypedRemoteAction typed(action);
    Status status =
        host::ActionHost::dispatch_with_context(record, store, kRemoteActionKind, typed, edit_context(action));
    // Only a failure is logged; the status comes back unchanged either way.
    if (!status) host::log_warning("action dispatch failed: " + status.error());
    return status;
}

}  // namespace remote
