/*
 * Applies one RemoteAction to the host document by visiting the variant with Applier, whose four
 * overloads map each alternative onto one document call.
 */
#include "actions/apply_action.h"

#include "actions/profile_edits.h"
#include "doc/connections_document.h"

namespace remote {
namespace {

// Linear search by id that returns the first match or nullptr; the pointer is valid only while
// profiles lives.
const ConnectionProfile* find_in(const std::vector<ConnectionProfile>& profiles, const ConnectionId& id) {
    for (const ConnectionProfile& p : profiles)
        if (p.id == id) return &p;
    return nullptr;
}

struct Applier {
    host::Document& doc;

    Status operator()(const action::UpsertConnection& upsert) const {
        // The profiles are read first so that an upsert of an existing id keeps its favourite
        // mark, presence and last-used label. With no match, upserted_profile gets nullptr and
        // fills defaults; the pointer into existing is used before the local vector goes away.
        const std::vector<ConnectionProfile> existing = read_profiles(doc);
        return upsert_profile(doc, upserted_profile(find_in(existing, upsert.id), upsert));
    }
    Status operator()(const action::RenameConnection& rename) const {
        return rename_profile(doc, rename.id, rename.name);
    }
    Status operator()(const action::SetFavorite& favorite) const {
        return set_favorite(doc, favorite.id, favorite.favorite);
    }
    Status operator()(const action::DeleteConnection& removal) const { return delete_profile(doc, removal.id); }
};

}  // namespace

Status apply_remote_action(host::Document& doc, const RemoteAction& action) {
    return std::visit(Applier{doc}, action);
}

}  // namespace remote
