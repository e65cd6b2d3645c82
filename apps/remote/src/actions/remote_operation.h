#pragma once
// The typed view and session operations. They act only on this device.
#include <string>
#include <string_view>
#include <variant>

#include "core/connection_id.h"
#include "core/host_key_identity.h"

namespace remote {

namespace operation {

struct ShowConnections {
    bool operator==(const ShowConnections&) const = default;
};
struct NewConnectionForm {
    bool operator==(const NewConnectionForm&) const = default;
};
struct EditConnection {
    ConnectionId connection_id;
    bool operator==(const EditConnection&) const = default;
};
struct Connect {
    ConnectionId connection_id;
    bool operator==(const Connect&) const = default;
};
struct Disconnect {
    ConnectionId connection_id;
    bool operator==(const Disconnect&) const = default;
};
// Text for the connected SSH terminal of the profile.
struct SendText {
    ConnectionId connection_id;
    std::string text;
    bool operator==(const SendText&) const = default;
};
// Pins the key that was observed for the profile on this device.
struct TrustSshHostKey {
    ConnectionId connection_id;
    HostKeyIdentity observed;
    bool operator==(const TrustSshHostKey&) const = default;
};
// Removes this device's stale pin so that a changed key can be inspected.
struct ForgetSshHostKey {
    ConnectionId connection_id;
    bool operator==(const ForgetSshHostKey&) const = default;
};
// Saves a profile for every host of this device's ~/.ssh/config that is not saved yet.
struct ImportSshConfig {
    bool operator==(const ImportSshConfig&) const = default;
};

}  // namespace operation

// The alternatives' order is the variant index of the JSON form.
using RemoteOperation =
    std::variant<operation::ShowConnections, operation::NewConnectionForm, operation::EditConnection,
                 operation::Connect, operation::Disconnect, operation::SendText, operation::TrustSshHostKey,
                 operation::ForgetSshHostKey, operation::ImportSshConfig>;

// View operations run at once and change only what this device shows, except the import, which
// reads this device's SSH configuration into edits; session operations act on live sessions or
// on this device's host-key pins.
enum class OperationContract { View, Session };

OperationContract operation_contract(const RemoteOperation& operation);

// "ShowConnections", ...: the variant's name in the JSON form.
std::string_view variant_name(const RemoteOperation& operation);

}  // namespace remote
