#pragma once
// The typed edits of the shared connections document. They replicate to every device that
// shares the document.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/connection_id.h"
#include "doc/profile.h"

namespace remote {

namespace action {

// Creates the profile or overwrites its editable fields; favourite mark, presence and
// last-use label are not carried and an existing profile keeps them.
struct UpsertConnection {
    ConnectionId id;
    std::string name;
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    ConnectionKind kind = ConnectionKind::Ssh;
    AuthMethod auth = AuthMethod::Password;
    std::string group;
    bool operator==(const UpsertConnection&) const = default;
};

struct RenameConnection {
    ConnectionId id;
    std::string name;
    bool operator==(const RenameConnection&) const = default;
};

struct SetFavorite {
    ConnectionId id;
    bool favorite = false;
    bool operator==(const SetFavorite&) const = default;
};

struct DeleteConnection {
    ConnectionId id;
    bool operator==(const DeleteConnection&) const = default;
};

}  // namespace action

// The alternatives' order is the variant index of the JSON form.
using RemoteAction =
    std::variant<action::UpsertConnection, action::RenameConnection, action::SetFavorite, action::DeleteConnection>;

// "UpsertConnection", ...: the single member name of the action's JSON form.
std::string_view variant_name(const RemoteAction& action);

// The label under which a dispatched action is recorded ("Upsert connection").
std::string action_label(const RemoteAction& action);

}  // namespace remote
