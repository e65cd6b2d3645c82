#pragma once
// Carrying out a document edit on the shared connections document.
#include "actions/remote_action.h"
#include "core/result.h"
#include "host/document/document.h"

namespace remote {

// The edit's rules are those of apply_to_profiles (profile_edits.h). Fails with a sentence when
// the document refuses a value (a name too long for one change); what it wrote before is the
// caller's to take back.
Status apply_remote_action(host::Document& doc, const RemoteAction& action);

}  // namespace remote
