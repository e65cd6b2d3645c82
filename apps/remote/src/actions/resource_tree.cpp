/*
 * Builds the host resource tree: a root for the connection list, one child for each document
 * profile, and at most one child for the current session. Each action carries its payload as
 * encoded JSON under the operation or action kind. The payload is either fixed when the tree is
 * built or produced from the invocation's text parameter by a captured lambda. Which actions
 * appear, and whether they are available, follows the profile's transport availability and the
 * session's facts.
 */
#include "actions/resource_tree.h"

#include <algorithm>

#include "actions/action_codec.h"
#include "doc/availability.h"
#include "doc/unicode_text.h"

namespace remote {
namespace {

using host::ActionSpec;
using host::OperationType;
using host::ParameterSpec;
using host::TextPayload;

// Maps the application's contract onto the host's operation type, one to one.
OperationType operation_type(const RemoteOperation& operation) {
    return operation_contract(operation) == OperationContract::View ? OperationType::View : OperationType::Session;
}

ActionSpec operation_spec(std::string id, std::string label, const RemoteOperation& op) {
    // The payload is encoded now, so the spec carries a fixed JSON text.
    return host::operation_action(std::move(id), std::move(label), std::string(kRemoteOperationKind),
                                  encode_operation(op).json, operation_type(op));
}

// An operation built from the invocation's text parameter.
template <class Build>
ActionSpec operation_from_text(std::string id, std::string label, ParameterSpec parameter, OperationType type,
                               Build build) {
    return host::operation_action(
        std::move(id), std::move(label), std::string(kRemoteOperationKind),
        TextPayload{std::move(parameter),
                    [build](std::string_view text) { return encode_operation(build(text)).json; }},
        type);
}

ActionSpec edit(std::string id, std::string label, const RemoteAction& action) {
    return host::edit_action(std::move(id), std::move(label), std::string(kRemoteActionKind),
                             encode_action(action).json);
}

ActionSpec connect_action(const ConnectionProfile& profile) {
    // The connect action is always added. An availability code marks it unavailable with a reason
    // sentence instead of leaving it out, and the description always ends with the availability
    // message.
    const TransportAvailability availability = transport_availability(profile);
    ActionSpec spec =
        operation_spec("connect", "Connect", operation::Connect{profile.id})
            .with_description("Open a live session to this saved connection. " + availability_message(availability))
            .with_contract({"network", "session"});
    if (auto code = availability_code(availability))
        spec = std::move(spec).unavailable_because(std::string(*code), availability_sentence(availability, profile));
    return spec;
}

host::Resource connection_resource(const ConnectionProfile& profile) {
    // A name that is empty or only white space falls back to the host as the shown title.
    const bool named = !trim_white_space(profile.name).empty();
    // The resource id joins the "remote.connection:" prefix with the id's text, so each profile
    // gets its own id.
    host::Resource resource{"remote.connection:" + profile.id.to_string(),
                            "remote.connection",
                            named ? profile.name : profile.host,
                            {},
                            {}};
    // The id is copied so the lambdas below capture a value rather than a reference into profile.
    const ConnectionId id = profile.id;
    resource.with_action(operation_spec("open", "Open connection settings", operation::EditConnection{id}));
    resource.with_action(connect_action(profile));
    resource.with_action(host::edit_action(
        "rename", "Rename connection", std::string(kRemoteActionKind),
        TextPayload{ParameterSpec{"value", "New name", "connection name", ""}, [id](std::string_view text) {
                        // The given text becomes the new name unchanged; the edit is built only
                        // when the action is invoked.
                        return encode_action(action::RenameConnection{id, std::string(text)}).json;
                    }}));
    // The favourite edit toggles the current mark: a profile already marked gets SetFavorite false
    // and the removal label.
    resource.with_action(edit("favorite", profile.favorite ? "Remove from favourites" : "Add to favourites",
                              action::SetFavorite{id, !profile.favorite}));
    // Marked destructive; the payload itself is a plain DeleteConnection edit.
    resource.with_action(edit("delete", "Delete connection", action::DeleteConnection{id}).destructive());
    return resource;
}

host::Resource session_resource(const ConnectionProfile& profile, const SessionFacts& session) {
    // The session's id names the resource; build_resource_tree passes only a profile whose id
    // matches it.
    const ConnectionId id = session.connection_id;
    host::Resource resource{"remote.session:" + id.to_string(), "remote.session", profile.name + " session", {}, {}};
    resource.with_action(operation_spec("disconnect", "Disconnect session", operation::Disconnect{id})
                             .with_contract({"network", "session"}));
    ActionSpec send = operation_from_text(
                          "send-text", "Send text to session",
                          ParameterSpec{"text", "", "command or text", "Text to deliver to the connected SSH terminal"},
                          OperationType::Session,
                          [id](std::string_view text) -> RemoteOperation {
                              return operation::SendText{id, std::string(text)};
                          })
                          .with_contract({"remote-input", "session"});
    // Send text stays listed but unavailable while the SSH terminal is not connected.
    if (!session.ssh_connected)
        send = std::move(send).unavailable_because("terminal_not_connected",
                                                   "Text input requires a connected SSH terminal");
    resource.with_action(std::move(send));
    // An unknown key takes precedence. When both facts hold, only the trust action is offered,
    // never both, and with neither no key action appears.
    if (session.unknown_key) {
        const HostKeyIdentity& key = *session.unknown_key;
        // The observed key is copied into the operation, so trusting pins exactly the key named in
        // the description.
        resource.with_action(operation_spec("trust-host-key", "Trust SSH host key", operation::TrustSshHostKey{id, key})
                                 .with_description("Explicitly trust " + key.algorithm + " " + key.fingerprint +
                                                   " for this device only after out-of-band verification.")
                                 .with_contract({"ssh", "host-key", "device-private"}));
    } else if (session.changed_key) {
        resource.with_action(
            operation_spec("forget-host-key", "Forget SSH host key", operation::ForgetSshHostKey{id})
                .with_description(
                    "Remove this device's stale SSH host-key pin; reconnect to inspect a replacement key.")
                .with_contract({"ssh", "host-key", "device-private"}));
    }
    return resource;
}

}  // namespace

host::Resource build_resource_tree(const std::vector<ConnectionProfile>& document_profiles,
                                   const std::vector<ConnectionProfile>& cached_profiles,
                                   const std::optional<SessionFacts>& session) {
    host::Resource root{std::string(kConnectionsResourceId), "remote.connection-list", "Remote connections", {}, {}};
    // The root's three operations are fixed payloads with no parameter.
    root.with_action(operation_spec("open", "Show connections", operation::ShowConnections{}));
    root.with_action(operation_spec("new", "New connection", operation::NewConnectionForm{}));
    root.with_action(operation_spec("import-ssh-config", "Import SSH config", operation::ImportSshConfig{})
                         .with_description("Save an SSH connection for every host of ~/.ssh/config on this device "
                                           "that is not saved yet.")
                         .with_contract({"ssh-config", "document"}));
    // Children follow the document's order, one for each document profile.
    for (const ConnectionProfile& profile : document_profiles) root.with_child(connection_resource(profile));
    if (session) {
        // The session's profile is looked up in the cached list, not the document list; if it is
        // missing there, no session child is added.
        auto it = std::find_if(cached_profiles.begin(), cached_profiles.end(),
                               [&](const ConnectionProfile& p) { return p.id == session->connection_id; });
        if (it != cached_profiles.end()) root.with_child(session_resource(*it, *session));
    }
    return root;
}

}  // namespace remote
