#pragma once
// Carrying out a document edit on the shared connections document.
#include "actions/remote_action.h"
#include "core/result.h"
#include "host/document/document.h"

namespace remote {

// Always succeeds: an edit naming a profile that no longer exists does nothing (or, for an
// upsert, creates it). An upsert keeps an existing profile's favourite mark, presence and
// last-used label and gives a new one false, "unknown" and "Never".
Status apply_remote_action(host::Document& doc, const RemoteAction& action);

}  // namespace remote
