/*
 * Builds action specs and resource trees, and turns a spec together with invocation arguments into
 * a concrete invocation. Specs are made with operation_action or edit_action and refined with
 * rvalue builders, and resources collect actions and children in the same way. At invocation, each
 * spec's payload is either a fixed string or a builder fed the named text argument. derive_input
 * reports which text the builder reads. enforce_operation_type checks a received operation against
 * what its spec declares.
 */
#include "host/actions/resource.h"

#include <utility>

#include "platform/base/invariant.h"

namespace host {
namespace {

// A fixed payload is returned unchanged. A built payload receives the argument named by its
// parameter, and a missing argument reaches the builder as an empty text.
std::string payload_for(const Payload& payload, const ActionArgs& args) {
    if (const auto* fixed = std::get_if<std::string>(&payload)) return *fixed;
    const auto& built = std::get<TextPayload>(payload);
    base::invariant(static_cast<bool>(built.build), "a text payload always has its builder");
    return built.build(args.text(built.parameter.name));
}

// Both alternatives of Produces have a payload member, so one generic lambda reads it from either.
const Payload& payload_of(const Produces& produces) {
    return std::visit([](const auto& p) -> const Payload& { return p.payload; }, produces);
}

}  // namespace

std::string_view operation_type_name(OperationType type) {
    switch (type) {
        case OperationType::None: return "none";
        case OperationType::Session: return "session";
        case OperationType::View: return "view";
    }
    // Reached only for a value outside the three enumerators, for example one cast from a raw
    // byte.
    return "none";
}

// The builders are rvalue-qualified so they chain on a temporary, as in
// edit_action(...).destructive(), moving the spec through without copies.
ActionSpec ActionSpec::with_description(std::string text) && {
    description = std::move(text);
    return std::move(*this);
}

ActionSpec ActionSpec::with_contract(std::vector<std::string> capabilities) && {
    contract = std::move(capabilities);
    return std::move(*this);
}

ActionSpec ActionSpec::destructive() && {
    is_destructive = true;
    return std::move(*this);
}

ActionSpec ActionSpec::unavailable_because(std::string code, std::string sentence) && {
    unavailable = UnavailableReason{std::move(code), std::move(sentence)};
    return std::move(*this);
}

ActionSpec operation_action(std::string id, std::string label, std::string kind, Payload payload, OperationType type) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.label = std::move(label);
    spec.produces = ProducesOperation{std::move(kind), std::move(payload), type};
    return spec;
}

ActionSpec edit_action(std::string id, std::string label, std::string kind, Payload payload) {
    ActionSpec spec;
    spec.id = std::move(id);
    spec.label = std::move(label);
    spec.produces = ProducesEdit{std::move(kind), std::move(payload)};
    return spec;
}

// The lvalue overload returns a reference for in-place building. The rvalue overload moves the
// whole resource out for chaining on temporaries.
Resource& Resource::with_action(ActionSpec spec) & {
    actions.push_back(std::move(spec));
    return *this;
}

Resource Resource::with_action(ActionSpec spec) && {
    actions.push_back(std::move(spec));
    return std::move(*this);
}

Resource& Resource::with_child(Resource child) & {
    children.push_back(std::move(child));
    return *this;
}

Resource Resource::with_child(Resource child) && {
    children.push_back(std::move(child));
    return std::move(*this);
}

// Linear search that returns the first spec with this id, or null.
const ActionSpec* Resource::find_action(std::string_view action_id) const {
    for (const ActionSpec& spec : actions) {
        if (spec.id == action_id) return &spec;
    }
    return nullptr;
}

// Pre-order search, so if ids repeat, the root or the earliest branch wins.
const Resource* find_resource(const Resource& root, std::string_view id) {
    if (root.id == id) return &root;
    for (const Resource& child : root.children) {
        if (const Resource* found = find_resource(child, id)) return found;
    }
    return nullptr;
}

std::string ActionArgs::text(std::string_view name) const {
    const auto found = texts.find(name);
    return found == texts.end() ? std::string{} : found->second;
}

// Only a text payload has a parameter, so the list holds either one entry or none.
std::vector<ParameterSpec> derive_input(const ActionSpec& spec) {
    if (const auto* built = std::get_if<TextPayload>(&payload_of(spec.produces))) return {built->parameter};
    return {};
}

// For an edit spec the operation type is dropped, since EditInvocation has no such field.
Invocation invoke(const ActionSpec& spec, const ActionArgs& args) {
    if (const auto* operation = std::get_if<ProducesOperation>(&spec.produces)) {
        return OperationInvocation{operation->kind, payload_for(operation->payload, args), operation->type};
    }
    const auto& edit = std::get<ProducesEdit>(spec.produces);
    return EditInvocation{edit.kind, payload_for(edit.payload, args)};
}

// The checks run in order: edit versus operation, then kind, then type. For example, a spec
// declaring "session" receiving a view invocation fails with "declares session operations, not
// view ones."
base::Status enforce_operation_type(const ActionSpec& spec, const OperationInvocation& invocation) {
    const auto* operation = std::get_if<ProducesOperation>(&spec.produces);
    if (!operation) return base::fail("Action \"" + spec.id + "\" produces an edit, not an operation.");
    if (operation->kind != invocation.kind) {
        return base::fail("Action \"" + spec.id + "\" produces operations of kind \"" + operation->kind + "\", not \"" +
                          invocation.kind + "\".");
    }
    if (operation->type != invocation.type) {
        return base::fail("Action \"" + spec.id + "\" declares " + std::string(operation_type_name(operation->type)) +
                          " operations, not " + std::string(operation_type_name(invocation.type)) + " ones.");
    }
    return {};
}

}  // namespace host
