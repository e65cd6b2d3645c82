/*
 * Tests resource trees and their actions: finding a resource and an action by id, building
 * invocations from text arguments, checking an operation against its declared type, and the exact
 * JSON that resource_json gives. sample_tree is a root with one view operation and one child. The
 * child holds a session operation marked unavailable, an edit whose payload comes from a text
 * parameter, and a destructive edit.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/actions/resource.h"
#include "host/actions/resource_json.h"

namespace {

using host::ActionArgs;
using host::ActionSpec;
using host::EditInvocation;
using host::OperationInvocation;
using host::OperationType;
using host::Resource;
using host::TextPayload;

// Builds a text parameter with the given name. Its payload builder wraps the text in a one-element
// JSON array without escaping it.
TextPayload quoted(std::string parameter) {
    return TextPayload{{std::move(parameter), "New name", "connection name", ""},
                       [](std::string_view text) { return "[\"" + std::string(text) + "\"]"; }};
}

Resource sample_tree() {
    Resource root{"app.items", "app.item-list", "Items", {}, {}};
    root.with_action(host::operation_action("open", "Show items", "app.operation", "\"Show\"", OperationType::View));
    Resource item =
        Resource{"app.item:1", "app.item", "First", {}, {}}
            .with_action(host::operation_action("connect", "Connect", "app.operation", "\"Go\"", OperationType::Session)
                             .with_description("Open it.")
                             .with_contract({"network", "session"})
                             .unavailable_because("not_ready", "It is not ready."))
            .with_action(host::edit_action("rename", "Rename", "app.edit", quoted("value")))
            .with_action(host::edit_action("delete", "Delete", "app.edit", "\"Delete\"").destructive());
    return std::move(root).with_child(std::move(item));
}

TEST(Resource, InvokingBuildsThePayloadFromTheTextParameter) {
    const Resource tree = sample_tree();
    const Resource* item = host::find_resource(tree, "app.item:1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(host::find_resource(tree, "app.item:2"), nullptr);
    const ActionSpec* rename = item->find_action("rename");
    ASSERT_NE(rename, nullptr);

    ActionArgs args;
    args.texts["value"] = "Second";
    // Arguments the action does not name are ignored, so only "value" reaches the payload.
    args.texts["other"] = "ignored";
    const auto named = std::get<EditInvocation>(host::invoke(*rename, args));
    EXPECT_EQ(named.kind, "app.edit");
    EXPECT_EQ(named.payload, R"(["Second"])");
    // Without the parameter the builder gets the empty text, which gives an array holding one
    // empty string.
    EXPECT_EQ(std::get<EditInvocation>(host::invoke(*rename, ActionArgs{})).payload, R"([""])");

    const auto connect = std::get<OperationInvocation>(host::invoke(*item->find_action("connect"), args));
    // An operation's payload is fixed when the spec is built and does not depend on the arguments.
    EXPECT_EQ(connect.payload, "\"Go\"");
    EXPECT_EQ(connect.type, OperationType::Session);
}

TEST(Resource, EnforceOperationTypeRefusesWhatTheSpecDoesNotDeclare) {
    const Resource tree = sample_tree();
    const ActionSpec& connect = *tree.children[0].find_action("connect");
    const ActionSpec& rename = *tree.children[0].find_action("rename");
    struct Case {
        const ActionSpec* spec;
        OperationInvocation invocation;
        bool ok;
    };
    // An invocation passes only when it matches both the spec's kind and its declared type. rename
    // is an edit, so any operation invocation for it is refused.
    const Case cases[] = {
        {&connect, {"app.operation", "\"Go\"", OperationType::Session}, true},
        {&connect, {"app.operation", "\"Go\"", OperationType::View}, false},
        {&connect, {"app.operation", "\"Go\"", OperationType::None}, false},
        {&connect, {"app.other", "\"Go\"", OperationType::Session}, false},
        {&rename, {"app.edit", "[\"x\"]", OperationType::None}, false},
    };
    for (const auto& c : cases) {
        // Labels any failure in this iteration with its kind and type, since several cases share a
        // kind.
        SCOPED_TRACE(c.invocation.kind + " " + std::string(host::operation_type_name(c.invocation.type)));
        const auto status = host::enforce_operation_type(*c.spec, c.invocation);
        EXPECT_EQ(status.ok(), c.ok) << (status.ok() ? "" : status.error());
    }
}

TEST(ResourceJson, ListsEverythingTheHostShows) {
    // Fields come in a fixed order. "description", "operation_type" and "unavailable" appear only
    // when set, edits have no operation type, and a parameter's empty fourth field is left out.
    const std::string expected =
        R"({"id":"app.items","type":"app.item-list","label":"Items","actions":[)"
        R"({"id":"open","label":"Show items","produces":"operation","kind":"app.operation","operation_type":"view",)"
        R"("contract":[],"destructive":false,"parameters":[]}],"children":[)"
        R"({"id":"app.item:1","type":"app.item","label":"First","actions":[)"
        R"({"id":"connect","label":"Connect","description":"Open it.","produces":"operation","kind":"app.operation",)"
        R"("operation_type":"session","contract":["network","session"],"destructive":false,)"
        R"("unavailable":{"code":"not_ready","sentence":"It is not ready."},"parameters":[]},)"
        R"({"id":"rename","label":"Rename","produces":"edit","kind":"app.edit","contract":[],"destructive":false,)"
        R"("parameters":[{"name":"value","label":"New name","placeholder":"connection name"}]},)"
        R"({"id":"delete","label":"Delete","produces":"edit","kind":"app.edit","contract":[],"destructive":true,)"
        R"("parameters":[]}],"children":[]}]})";
    EXPECT_EQ(host::resource_json(sample_tree()), expected);
}

// A truncated sequence is one ill-formed part and becomes one U+FFFD, as everywhere else.
TEST(ResourceJson, TextIsEscapedAndIllFormedUtf8Replaced) {
    // The label holds a newline, a lone lead byte, a valid two-byte letter and a four-byte
    // sequence missing its last byte. Each of the two ill-formed parts becomes one replacement
    // character, and the valid letter is kept.
    const Resource odd{"a\"b", "t", "line\nbreak \xC3 caf\xC3\xA9 \xF0\x9F\x98", {}, {}};
    EXPECT_EQ(host::resource_json(odd),
              "{\"id\":\"a\\\"b\",\"type\":\"t\",\"label\":\"line\\nbreak \xEF\xBF\xBD caf\xC3\xA9 "
              "\xEF\xBF\xBD\",\"actions\":[],\"children\":[]}");
}

}  // namespace
