#pragma once
// What an application offers the host: a tree of resources, each with the actions possible on
// it right now. An action produces either an operation, which the application carries out on
// this device, or an edit, which the host dispatches to the shared document. Plain data with a
// few builders.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/result.h"

namespace host {

// The category an operation declares, checked by the application against the operation's own:
// 0 none, 1 session, 2 view.
enum class OperationType : std::uint8_t { None = 0, Session = 1, View = 2 };

std::string_view operation_type_name(OperationType type);  // "none", "session", "view"

// A text the invocation supplies by name. Texts that are empty are not shown.
struct ParameterSpec {
    std::string name;
    std::string label;
    std::string placeholder;
    std::string description;
};

// A payload built from the invocation's text parameter.
struct TextPayload {
    ParameterSpec parameter;
    std::function<std::string(std::string_view text)> build;
};
using Payload = std::variant<std::string, TextPayload>;

struct ProducesOperation {
    std::string kind;
    Payload payload;
    OperationType type = OperationType::None;
};
struct ProducesEdit {
    std::string kind;
    Payload payload;
};
using Produces = std::variant<ProducesOperation, ProducesEdit>;

struct UnavailableReason {
    std::string code;      // machine-readable, snake case
    std::string sentence;  // shown to the user
    bool operator==(const UnavailableReason&) const = default;
};

struct ActionSpec {
    std::string id;  // unique within its resource, dashed
    std::string label;
    std::optional<std::string> description;
    Produces produces;
    std::vector<std::string> contract;  // capability names the action needs
    bool is_destructive = false;
    std::optional<UnavailableReason> unavailable;

    ActionSpec with_description(std::string text) &&;
    ActionSpec with_contract(std::vector<std::string> capabilities) &&;
    ActionSpec destructive() &&;
    ActionSpec unavailable_because(std::string code, std::string sentence) &&;
};

ActionSpec operation_action(std::string id, std::string label, std::string kind, Payload payload, OperationType type);
ActionSpec edit_action(std::string id, std::string label, std::string kind, Payload payload);

struct Resource {
    std::string id;
    std::string type;
    std::string label;
    std::vector<ActionSpec> actions;
    std::vector<Resource> children;

    Resource& with_action(ActionSpec spec) &;
    Resource with_action(ActionSpec spec) &&;
    Resource& with_child(Resource child) &;
    Resource with_child(Resource child) &&;

    const ActionSpec* find_action(std::string_view action_id) const;
};

// Depth first, the root included.
const Resource* find_resource(const Resource& root, std::string_view id);

// The texts an invocation supplies, by parameter name.
struct ActionArgs {
    std::map<std::string, std::string, std::less<>> texts;

    std::string text(std::string_view name) const;  // a missing one reads as empty
};

// The parameters an invocation of the action may supply.
std::vector<ParameterSpec> derive_input(const ActionSpec& spec);

struct OperationInvocation {
    std::string kind;
    std::string payload;
    OperationType type = OperationType::None;
};
struct EditInvocation {
    std::string kind;
    std::string payload;
};
using Invocation = std::variant<OperationInvocation, EditInvocation>;

// What invoking the action with these arguments produces.
Invocation invoke(const ActionSpec& spec, const ActionArgs& args);

// Refuses an operation that the spec does not produce: another kind or another declared type,
// or a spec that produces an edit.
base::Status enforce_operation_type(const ActionSpec& spec, const OperationInvocation& invocation);

}  // namespace host
