#pragma once
// The JSON form in which actions and operations travel to and from the host's action
// framework: a kind text plus the externally tagged JSON of the value.
#include <optional>
#include <string>
#include <string_view>

#include "actions/remote_action.h"
#include "actions/remote_operation.h"
#include "core/result.h"

namespace remote {

inline constexpr std::string_view kRemoteActionKind = "remote.action";
inline constexpr std::string_view kRemoteOperationKind = "remote.operation";

struct EncodedAction {
    std::string kind;
    std::string json;
    bool operator==(const EncodedAction&) const = default;
};

EncodedAction encode_action(const RemoteAction& action);
EncodedAction encode_operation(const RemoteOperation& operation);

// The whole value or the JSON reader's message; never a partly filled value.
Result<RemoteAction> decode_action(std::string_view json);

// Nothing unless the kind is exactly "remote.operation".
std::optional<Result<RemoteOperation>> decode_operation(std::string_view kind, std::string_view json);

}  // namespace remote
