/*
 * Wraps a decoded RemoteAction as the host's typed action and registers its decoder. The
 * registered decoder turns JSON into a TypedRemoteAction, whose apply forwards to
 * apply_remote_action and whose description encodes the held action again.
 */
#include "actions/action_decoder.h"

#include "actions/action_codec.h"
#include "actions/apply_action.h"

namespace remote {

std::string TypedRemoteAction::debug_description() const {
    return encode_action(action_).json;
}

Status TypedRemoteAction::apply(host::Document& document) const {
    return apply_remote_action(document, action_);
}

host::DecodeResult decode_typed_action(std::string_view json) {
    auto decoded = decode_action(json);
    // The error pairs the action kind with the reader's message.
    if (!decoded) return host::ActionDecodeError{std::string(kRemoteActionKind), decoded.error()};
    return std::make_unique<TypedRemoteAction>(std::move(decoded).value());
}

void register_actions(host::ActionRegistry& registry) {
    registry.insert(std::string(kRemoteActionKind), decode_typed_action);
}

}  // namespace remote
