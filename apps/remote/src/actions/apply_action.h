#pragma once
// Carrying out a document edit on the shared connections document.
#include "actions/remote_action.h"
#include "core/result.h"
#include "host/document/document.h"

namespace remote {

// An edit naming a profile that no longer exists does nothing (or, for an upsert, creates it).
// An upsert keeps an existing profile's favourite mark, presence and last-used label and gives
// a new one false, "unknown" and "Never". Fails with a sentence when the document refuses a
// value (a name too long for one change); what it wrote before is the caller's to take back.
Status apply_remote_action(host::Document& doc, const RemoteAction& action);

}  // namespace remote
