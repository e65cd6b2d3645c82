#pragma once
// An application that records what the host asks of it and answers from fixed tables, for the
// control commands' tests and fuzzer.
#include <optional>
#include <string>
#include <vector>

#include "host/actions/action_registry.h"
#include "host/app/application.h"

namespace host::testing {

struct OperationCall {
    std::string entry;  // "run", "begin", "poll"
    OperationType contract = OperationType::None;
    std::string kind;
    std::string payload;
    std::optional<OperationId> id;
    bool cancel = false;
};

class FakeApplication final : public Application {
public:
    // WindowClient
    void layout(const Rect&, double) override {}
    void draw(Scene&, TextRenderer&) override {}
    bool input(const InputEvent& event, double scale) override {
        inputs.push_back(event);
        input_scales.push_back(scale);
        return handles_input;
    }
    AccessTree accessibility_tree() override { return share_tree(tree); }
    // Carries out what the tree offers, unless `refuse_controls` is set.
    bool invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) override;
    bool wants_frames() override { return false; }
    bool needs_redraw() override { return false; }

    // Application
    std::string_view type_name() const override { return "host::testing::FakeApplication"; }
    std::string_view application_name() const override { return "Fake"; }
    void attach(HostServices&) override {}
    void document_changed(Document& document) override;
    bool needs_document() const override { return document_changes == 0; }
    std::vector<std::string> operation_kinds() const override { return {"fake.operation"}; }
    Rect last_bounds() const override { return {}; }
    void set_animations_suspended(bool) override {}
    // A root "fake.root" with "show" (view), "start" (session), "note" (an edit of "fake.note"
    // whose payload is the parameter "text"), and "broken" (an edit of an unknown kind).
    Resource list_resources(const Document& document) override;
    std::optional<std::vector<ChangeHash>> take_edit_baseline() override { return std::nullopt; }
    RunResult run_operation(OperationType contract, std::string_view kind, std::string_view payload) override;
    BeginResult begin_operation(const OperationId& id, OperationType contract, std::string_view kind,
                                std::string_view payload) override;
    std::optional<OperationOutcome> poll_operation(const OperationId& id, bool cancel) override;
    // "notes": the document's "note" text as a JSON string.
    std::optional<std::string> control_query(std::string_view name, const Document& document) override;

    std::vector<OperationCall> calls;
    RunResult run_result = RunResult::success();
    BeginResult begin_result = BeginResult::started();
    std::optional<OperationOutcome> poll_result;
    int document_changes = 0;
    std::vector<InputEvent> inputs;
    std::vector<double> input_scales;
    bool handles_input = false;
    AccessNode tree;
    struct Invoked {
        std::string id;
        AccessAction action;
        std::optional<std::string> text;
    };
    std::vector<Invoked> invoked;
    bool refuse_controls = false;
    // Set by document_changed: an edit the application makes while it is told.
    bool write_on_first_change = false;
};

// The decoder of "fake.note": the payload text becomes the document's "note" key; "bad"
// fails to decode.
void register_fake_actions(ActionRegistry& registry);

}  // namespace host::testing
