#pragma once
// Reading and writing the field types of the action vocabulary, one overload per type. Field
// values are checked for form only: ids must be UUID text, ports 0-65535 integers, kinds and
// methods their exact JSON names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "core/connection_id.h"
#include "core/host_key_identity.h"
#include "core/result.h"
#include "doc/profile.h"
#include "platform/json/json_writer.h"

namespace remote::json {

using Writer = ::json::Writer;

Status read_value(const rapidjson::Value& value, ConnectionId& out);
Status read_value(const rapidjson::Value& value, std::string& out);
Status read_value(const rapidjson::Value& value, std::uint16_t& out);
Status read_value(const rapidjson::Value& value, bool& out);
Status read_value(const rapidjson::Value& value, ConnectionKind& out);
Status read_value(const rapidjson::Value& value, AuthMethod& out);
Status read_value(const rapidjson::Value& value, HostKeyIdentity& out);

void write_value(Writer& writer, const ConnectionId& value);
void write_value(Writer& writer, const std::string& value);
void write_value(Writer& writer, std::uint16_t value);
void write_value(Writer& writer, bool value);
void write_value(Writer& writer, ConnectionKind value);
void write_value(Writer& writer, AuthMethod value);
void write_value(Writer& writer, const HostKeyIdentity& value);

// "invalid type: integer `5`, expected a string"
std::string invalid_type(const rapidjson::Value& value, std::string_view expecting);
// "unknown variant `Foo`, expected one of `A`, `B`"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);

}  // namespace remote::json
