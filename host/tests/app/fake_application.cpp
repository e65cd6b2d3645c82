/*
 * Implements the test Application. Control invocation, operations and queries record their
 * arguments in public vectors and return preset public fields, so a test sets the answers first
 * and reads the calls afterwards. The "note" edit in the resource tree yields a payload that
 * register_fake_actions decodes into a NoteAction. Its apply writes the root "note" key, which
 * control_query("notes") reads back.
 */
#include "host/tests/app/fake_application.h"

#include "host/actions/action_registry.h"
#include "platform/json/json_writer.h"

namespace host::testing {
namespace {

class NoteAction final : public TypedAction {
public:
    explicit NoteAction(std::string text) : text_(std::move(text)) {}
    std::string debug_description() const override { return "Note(" + text_ + ")"; }
    base::Status apply(Document& document) const override {
        return document.put(ObjId::root(), "note", ScalarValue(text_));
    }

private:
    std::string text_;
};

}  // namespace

bool FakeApplication::invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) {
    const AccessNode* node = find_access_node(tree, id);
    // A refused or unknown control, or one that does not accept the action, returns false before
    // anything is recorded, so invoked lists only successful invocations.
    if (refuse_controls || !node || !node->accepts(action)) return false;
    invoked.push_back({std::string(id), action, text});
    return true;
}

void FakeApplication::document_changed(Document& document) {
    // The check runs before the increment, so the write happens only on the first call; its status
    // is discarded.
    if (write_on_first_change && document_changes == 0) {
        (void)document.put(ObjId::root(), "seeded", ScalarValue(std::string("yes")));
    }
    ++document_changes;
}

Resource FakeApplication::list_resources(const Document&) {
    Resource root{"fake.root", "fake.list", "Fake", {}, {}};
    root.with_action(
        operation_action("show", "Show", "fake.operation", std::string("{\"show\":1}"), OperationType::View));
    root.with_action(
        operation_action("start", "Start", "fake.operation", std::string("{\"start\":1}"), OperationType::Session));
    root.with_action(edit_action(
        "note", "Note", "fake.note",
        TextPayload{ParameterSpec{"text", "Text", "", ""}, [](std::string_view text) { return std::string(text); }}));
    // No decoder is registered for "fake.unknown", which gives tests an edit that fails to decode.
    root.with_action(edit_action("broken", "Broken", "fake.unknown", std::string("{}")));
    return root;
}

RunResult FakeApplication::run_operation(OperationType contract, std::string_view kind, std::string_view payload) {
    calls.push_back({"run", contract, std::string(kind), std::string(payload), std::nullopt, false});
    return run_result;
}

BeginResult FakeApplication::begin_operation(const OperationId& id, OperationType contract, std::string_view kind,
                                             std::string_view payload) {
    calls.push_back({"begin", contract, std::string(kind), std::string(payload), id, false});
    return begin_result;
}

std::optional<OperationOutcome> FakeApplication::poll_operation(const OperationId& id, bool cancel) {
    calls.push_back({"poll", OperationType::None, {}, {}, id, cancel});
    return poll_result;
}

std::optional<std::string> FakeApplication::control_query(std::string_view name, const Document& document) {
    if (name != "notes") return std::nullopt;
    auto note = document.get(ObjId::root(), "note");
    // A missing key and a value that is not a string scalar both answer JSON null; nullopt is kept
    // for unknown query names.
    if (!note) return std::string("null");
    const auto* scalar = std::get_if<ScalarValue>(&*note);
    const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
    return text ? json::quoted(*text) : std::string("null");
}

void register_fake_actions(ActionRegistry& registry) {
    registry.insert("fake.note", [](std::string_view payload) -> DecodeResult {
        // Any other payload, including the empty one, decodes to a note with exactly that text.
        if (payload == "bad") return ActionDecodeError{"fake.note", "not a note"};
        return std::make_unique<NoteAction>(std::string(payload));
    });
}

}  // namespace host::testing
