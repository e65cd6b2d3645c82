/*
 * Works out what each RemoteAction does to profiles. upserted_profile builds the profile an upsert
 * leaves behind, starting from the existing one or from defaults. apply_to_profiles looks up the
 * edit's id once and then applies the matching alternative to an in-memory list.
 */
#include "actions/profile_edits.h"

#include <algorithm>

#include "core/overloaded.h"

namespace remote {

ConnectionProfile upserted_profile(const ConnectionProfile* existing, const action::UpsertConnection& upsert) {
    ConnectionProfile profile;
    if (existing) {
        // Copying first keeps every field the upsert does not carry.
        profile = *existing;
    } else {
        profile.last_used = "Never";
        profile.presence = Presence::Unknown;
        profile.favorite = false;
    }
    // The id is set in both branches, so a new profile carries the upsert's id.
    profile.id = upsert.id;
    profile.name = upsert.name;
    profile.host = upsert.host;
    profile.port = upsert.port;
    profile.user = upsert.user;
    profile.kind = upsert.kind;
    profile.auth = upsert.auth;
    profile.group = upsert.group;
    return profile;
}

void apply_to_profiles(std::vector<ConnectionProfile>& profiles, const RemoteAction& action) {
    // Every alternative has an id member, so one generic lambda can read it; the reference stays
    // valid because action outlives the call.
    const ConnectionId& id = std::visit([](const auto& a) -> const ConnectionId& { return a.id; }, action);
    const auto it =
        std::find_if(profiles.begin(), profiles.end(), [&](const ConnectionProfile& p) { return p.id == id; });
    std::visit(Overloaded{
                   [&](const action::UpsertConnection& upsert) {
                       if (it == profiles.end()) {
                           profiles.push_back(upserted_profile(nullptr, upsert));
                       } else {
                           *it = upserted_profile(&*it, upsert);
                       }
                   },
                   [&](const action::RenameConnection& rename) {
                       if (it != profiles.end()) it->name = rename.name;
                   },
                   [&](const action::SetFavorite& favorite) {
                       if (it != profiles.end()) it->favorite = favorite.favorite;
                   },
                   [&](const action::DeleteConnection&) {
                       // erase keeps the remaining profiles in their order.
                       if (it != profiles.end()) profiles.erase(it);
                   },
               },
               action);
}

}  // namespace remote
