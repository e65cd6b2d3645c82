#include "actions/apply_action.h"

#include "doc/connections_document.h"

namespace remote {
namespace {

ConnectionProfile upserted_profile(const host::Document& doc, const action::UpsertConnection& upsert) {
    ConnectionProfile profile;
    profile.last_used = "Never";
    for (const ConnectionProfile& existing : read_profiles(doc)) {
        if (existing.id == upsert.id) {
            profile = existing;
            break;
        }
    }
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

struct Applier {
    host::Document& doc;

    Status operator()(const action::UpsertConnection& upsert) const {
        return upsert_profile(doc, upserted_profile(doc, upsert));
    }
    Status operator()(const action::RenameConnection& rename) const { return rename_profile(doc, rename.id, rename.name); }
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
