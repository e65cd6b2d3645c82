#pragma once
// The saved profiles inside the shared replicated document: root "connections" holds one map
// per profile, keyed by its id text. Reading never fails; writes touch only what changed, so
// an unchanged field adds no operation and keys we do not know survive every edit.
#include <string_view>
#include <vector>

#include "core/connection_id.h"
#include "doc/profile.h"
#include "host/document/document.h"

namespace remote {

// The map at root "connections"; anything else found there is replaced by a new empty map.
host::ObjId ensure_connections_root(host::Document& doc);

// Every well-formed profile in the document's key order; keys must be ids in their lower-case
// form. Creates nothing.
std::vector<ConnectionProfile> read_profiles(const host::Document& doc);

// Creates the profile or brings an existing one up to all eleven given values.
void upsert_profile(host::Document& doc, const ConnectionProfile& profile);

// Each first makes sure the connections map exists; rename and favourite then change nothing
// when no profile has the id.
void rename_profile(host::Document& doc, const ConnectionId& id, std::string_view name);
void set_favorite(host::Document& doc, const ConnectionId& id, bool favorite);
void delete_profile(host::Document& doc, const ConnectionId& id);

}  // namespace remote
