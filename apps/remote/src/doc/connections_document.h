#pragma once
// The saved profiles inside the shared replicated document: root "connections" holds one map
// per profile, keyed by its id text. Reading never fails; writes touch only what changed, so
// an unchanged field adds no operation and keys we do not know survive every edit.
#include <string_view>
#include <vector>

#include "core/connection_id.h"
#include "core/result.h"
#include "doc/profile.h"
#include "host/document/document.h"

namespace remote {

// The map at root "connections"; anything else found there is replaced by a new empty map.
host::ObjId ensure_connections_root(host::Document& doc);

// Every well-formed profile in the document's key order; keys must be ids in their lower-case
// form. Creates nothing.
std::vector<ConnectionProfile> read_profiles(const host::Document& doc);

// Why an edit whose name the document cannot hold is refused, in the words that follow
// "could not be saved: ".
inline constexpr std::string_view kNameNotStored = "the name is longer than one change can hold";

// Creates the profile or brings an existing one up to all eleven given values. A value the
// document refuses fails the whole edit; the caller takes back what was written before it.
Status upsert_profile(host::Document& doc, const ConnectionProfile& profile);

// None of these creates the connections map: an id that names no profile changes nothing.
Status rename_profile(host::Document& doc, const ConnectionId& id, std::string_view name);
Status set_favorite(host::Document& doc, const ConnectionId& id, bool favorite);
Status delete_profile(host::Document& doc, const ConnectionId& id);

}  // namespace remote
