/*
 * Serialises a resource tree to JSON. write_resource writes the resource's own members, then each
 * action through write_action, then recurses into each child, so nesting in the output follows the
 * tree. resource_json owns the output buffer and returns its text once the root object is closed.
 * Members are written in a fixed order.
 */
#include "host/actions/resource_json.h"

#include <string_view>

#include "platform/json/json_writer.h"

namespace host {
namespace {

using JsonWriter = json::Writer;
using json::write_member;

// Empty text counts as absent, so a parameter with an empty label has no "label" member at all.
void write_optional_member(JsonWriter& writer, const char* name, std::string_view text) {
    if (!text.empty()) write_member(writer, name, text);
}

void write_parameter(JsonWriter& writer, const ParameterSpec& parameter) {
    writer.StartObject();
    write_member(writer, "name", parameter.name);
    write_optional_member(writer, "label", parameter.label);
    write_optional_member(writer, "placeholder", parameter.placeholder);
    write_optional_member(writer, "description", parameter.description);
    writer.EndObject();
}

void write_action(JsonWriter& writer, const ActionSpec& spec) {
    writer.StartObject();
    write_member(writer, "id", spec.id);
    write_member(writer, "label", spec.label);
    // Unlike parameter texts, the description is written whenever the optional holds a value, even
    // an empty one.
    if (spec.description) write_member(writer, "description", *spec.description);
    if (const auto* operation = std::get_if<ProducesOperation>(&spec.produces)) {
        write_member(writer, "produces", "operation");
        write_member(writer, "kind", operation->kind);
        // Only operations carry an operation_type member, and edits never do.
        write_member(writer, "operation_type", operation_type_name(operation->type));
    } else {
        write_member(writer, "produces", "edit");
        write_member(writer, "kind", std::get<ProducesEdit>(spec.produces).kind);
    }
    // The contract and destructive members are written on every action, with an empty array when
    // no capabilities are listed.
    writer.Key("contract");
    writer.StartArray();
    for (const std::string& capability : spec.contract) json::write_text(writer, capability);
    writer.EndArray();
    writer.Key("destructive");
    writer.Bool(spec.is_destructive);
    if (spec.unavailable) {
        writer.Key("unavailable");
        writer.StartObject();
        write_member(writer, "code", spec.unavailable->code);
        write_member(writer, "sentence", spec.unavailable->sentence);
        writer.EndObject();
    }
    writer.Key("parameters");
    writer.StartArray();
    // The parameters come from derive_input, so a fixed payload gives [] and a text payload gives
    // its single parameter.
    for (const ParameterSpec& parameter : derive_input(spec)) write_parameter(writer, parameter);
    writer.EndArray();
    writer.EndObject();
}

void write_resource(JsonWriter& writer, const Resource& resource) {
    writer.StartObject();
    write_member(writer, "id", resource.id);
    write_member(writer, "type", resource.type);
    write_member(writer, "label", resource.label);
    writer.Key("actions");
    writer.StartArray();
    for (const ActionSpec& spec : resource.actions) write_action(writer, spec);
    writer.EndArray();
    writer.Key("children");
    writer.StartArray();
    // The recursion goes as deep as the tree does.
    for (const Resource& child : resource.children) write_resource(writer, child);
    writer.EndArray();
    writer.EndObject();
}

}  // namespace

// The text is taken only after the root object is closed, so it is a complete document.
std::string resource_json(const Resource& root) {
    json::Output out;
    write_resource(out.writer(), root);
    return out.text();
}

}  // namespace host
