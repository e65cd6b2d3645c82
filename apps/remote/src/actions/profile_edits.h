#pragma once
// What an edit does to a profile, written once for the document and for the cached list.
#include <vector>

#include "actions/remote_action.h"
#include "doc/profile.h"

namespace remote {

// An upsert keeps an existing profile's favourite mark, presence and last-used label and gives
// a new one false, "unknown" and "Never".
ConnectionProfile upserted_profile(const ConnectionProfile* existing, const action::UpsertConnection& upsert);

// The edit applied to a list of profiles. An edit naming a profile that is not there does
// nothing, except an upsert, which adds it at the end.
void apply_to_profiles(std::vector<ConnectionProfile>& profiles, const RemoteAction& action);

}  // namespace remote
