#include "host/actions/resource_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string_view>

#include "host/document/utf8.h"

namespace host {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

// Each ill-formed sequence becomes one U+FFFD, so the writer always emits valid JSON.
std::string well_formed(std::string_view text) {
    if (valid_utf8(text)) return std::string(text);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
        const std::string_view piece = text.substr(at, length);
        if (piece.size() == length && valid_utf8(piece)) {
            out += piece;
            at += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return out;
}

void write_string(JsonWriter& writer, std::string_view text) {
    const std::string safe = well_formed(text);
    writer.String(safe.data(), static_cast<rapidjson::SizeType>(safe.size()));
}

void write_member(JsonWriter& writer, const char* name, std::string_view text) {
    writer.Key(name);
    write_string(writer, text);
}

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
    if (spec.description) write_member(writer, "description", *spec.description);
    if (const auto* operation = std::get_if<ProducesOperation>(&spec.produces)) {
        write_member(writer, "produces", "operation");
        write_member(writer, "kind", operation->kind);
        write_member(writer, "operation_type", operation_type_name(operation->type));
    } else {
        write_member(writer, "produces", "edit");
        write_member(writer, "kind", std::get<ProducesEdit>(spec.produces).kind);
    }
    writer.Key("contract");
    writer.StartArray();
    for (const std::string& capability : spec.contract) write_string(writer, capability);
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
    for (const Resource& child : resource.children) write_resource(writer, child);
    writer.EndArray();
    writer.EndObject();
}

}  // namespace

std::string resource_json(const Resource& root) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    write_resource(writer, root);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace host
