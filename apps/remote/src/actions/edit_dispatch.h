#pragma once
// Handing an edit made by the application's own controls to the host's dispatch.
#include <string_view>

#include "actions/remote_action.h"
#include "core/result.h"
#include "host/actions/action_host.h"

namespace remote {

// The source under which the application's own edits are recorded.
inline constexpr std::string_view kActionSourceId = "dev.remote.edit";
inline constexpr std::string_view kApplicationName = "Remote";

host::InvocationContext edit_context(const RemoteAction& action);

// Dispatches the edit under kind "remote.action" with its label. A failure is logged as
// "action dispatch failed" at warning level and returned; nothing else happens.
Status dispatch_edit(host::EditRecord& record, host::DocumentStore& store, const RemoteAction& action);

}  // namespace remote
