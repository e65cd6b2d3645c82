#pragma once
// The application's part in the host's action framework: the decoder of "remote.action" edits.
#include "actions/remote_action.h"
#include "core/result.h"
#include "host/actions/action_registry.h"

namespace remote {

// The host's typed action for a decoded edit; applying it edits the connections document.
class TypedRemoteAction final : public host::TypedAction {
public:
    explicit TypedRemoteAction(RemoteAction action) : action_(std::move(action)) {}

    const RemoteAction& action() const { return action_; }
    std::string debug_description() const override;  // the action's JSON form
    Status apply(host::Document& document) const override;

private:
    RemoteAction action_;
};

// Decodes the JSON of a "remote.action"; an error carries that kind and the reader's message.
host::DecodeResult decode_typed_action(std::string_view json);

// Inserts the one decoder, under "remote.action"; registering again replaces it.
void register_actions(host::ActionRegistry& registry);

}  // namespace remote
