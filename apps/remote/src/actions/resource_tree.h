#pragma once
// The resources and actions the application offers the host: the saved connections and the
// live session, each with what can be done to it right now and, where it cannot, why.
#include <optional>
#include <vector>

#include "core/connection_id.h"
#include "core/host_key_identity.h"
#include "doc/profile.h"
#include "host/actions/resource.h"

namespace remote {

inline constexpr std::string_view kConnectionsResourceId = "remote.connections";

// What the tree needs to know of the live session.
struct SessionFacts {
    ConnectionId connection_id;
    bool ssh_connected = false;                  // an SSH session whose status is Connected
    std::optional<HostKeyIdentity> unknown_key;  // the SSH host key was refused as unknown
    bool changed_key = false;                    // the SSH host key differs from its pin
};

// `document_profiles` in document order make the connection children; the session resource
// is labelled from `cached_profiles` and left out when its profile is not there.
host::Resource build_resource_tree(const std::vector<ConnectionProfile>& document_profiles,
                                   const std::vector<ConnectionProfile>& cached_profiles,
                                   const std::optional<SessionFacts>& session);

}  // namespace remote
