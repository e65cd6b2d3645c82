#pragma once
// The notice lines about the document: an edit that could not be saved, and a document that
// takes no edits at all.
#include <string>
#include <string_view>

#include "actions/remote_action.h"

namespace remote {

inline constexpr std::string_view kReadOnlyDocumentNotice = "This document can only be read: edits cannot be saved.";

// name: the profile's name as the list showed it before the edit; cause: why, in a few words.
std::string edit_failure_notice(const RemoteAction& action, std::string_view name, std::string_view cause);

}  // namespace remote
