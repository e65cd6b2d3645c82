/*
 * Converts each field type of the action vocabulary between RapidJSON values and the writer.
 * Readers check the JSON kind first. A wrong kind gives "invalid type", and the right kind with
 * unacceptable content gives "invalid value"; both word the value through describe. Enumerations
 * go through read_enum, which uses their value tables and json_name. HostKeyIdentity is read and
 * written as a struct through its Shape specialization.
 */
#include "actions/field_values.h"

#include <algorithm>
#include <array>

#include "actions/tagged_json.h"

namespace remote::json {

// Member table used by read_struct and write_struct: each field pairs a JSON key with a member
// pointer.
template <>
struct Shape<HostKeyIdentity> {
    static constexpr std::string_view expecting = "struct HostKeyIdentity";
    static constexpr auto fields = std::make_tuple(field("algorithm", &HostKeyIdentity::algorithm),
                                                   field("fingerprint", &HostKeyIdentity::fingerprint));
};

namespace {

// Names are produced in the same order as the values, so a name's index in names is also its
// value's index in values.
template <class Enum, std::size_t N>
std::array<std::string_view, N> json_names(const std::array<Enum, N>& values) {
    std::array<std::string_view, N> names;
    std::transform(values.begin(), values.end(), names.begin(), [](Enum v) { return json_name(v); });
    return names;
}

// A unit variant of a plain enumeration: the bare name, or {"Name": null}.
template <class Enum, std::size_t N>
Status read_enum(const rapidjson::Value& value, const std::array<Enum, N>& values, std::string_view enum_name,
                 Enum& out) {
    const auto names = json_names(values);
    std::string_view name;
    // Both the bare string and a one-member object with a null payload name the variant; any
    // payload other than null is a type error against "unit".
    if (value.IsString()) {
        name = text_of(value);
    } else if (value.IsObject() && value.MemberCount() == 1) {
        if (!value.MemberBegin()->value.IsNull()) return fail(invalid_type(value.MemberBegin()->value, "unit"));
        name = text_of(value.MemberBegin()->name);
    } else {
        // Numbers, arrays, booleans and objects with zero or several members are rejected as the
        // wrong type before any name lookup.
        return fail(invalid_type(value, "enum " + std::string(enum_name)));
    }
    auto it = std::find(names.begin(), names.end(), name);
    // An unknown name is answered with every accepted name, listed in table order.
    if (it == names.end()) return fail(unknown_variant(name, names));
    // The iterator's offset maps back to the enum value at the same position.
    out = values[static_cast<std::size_t>(it - names.begin())];
    return {};
}

}  // namespace

std::string invalid_type(const rapidjson::Value& value, std::string_view expecting) {
    return "invalid type: " + describe(value) + ", expected " + std::string(expecting);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
    // The offending name is cut to a short prefix by shortened. With expected {A, B} the message
    // ends "`A`, `B`"; an empty list leaves it ending in "one of ".
    std::string message = "unknown variant `" + shortened(name) + "`, expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) message += ", ";
        message += "`" + std::string(expected[i]) + "`";
    }
    return message;
}

Status read_value(const rapidjson::Value& value, ConnectionId& out) {
    constexpr std::string_view expecting = "a formatted UUID string";
    if (!value.IsString()) return fail(invalid_type(value, expecting));
    auto id = ConnectionId::parse(text_of(value));
    // A string that ConnectionId::parse rejects is an invalid value, not an invalid type, because
    // its JSON kind was right.
    if (!id) return fail("invalid value: " + describe(value) + ", expected " + std::string(expecting));
    out = *id;
    return {};
}

Status read_value(const rapidjson::Value& value, std::string& out) {
    if (!value.IsString()) return fail(invalid_type(value, "a string"));
    out.assign(text_of(value));
    return {};
}

Status read_value(const rapidjson::Value& value, std::uint16_t& out) {
    // Only unsigned integers up to 65535 pass. 70000 and -1 are integers, so they give "invalid
    // value". 22.0 and "22" are the wrong kind, so they give "invalid type".
    if (value.IsUint64() && value.GetUint64() <= 65535) {
        out = static_cast<std::uint16_t>(value.GetUint64());
        return {};
    }
    if (value.IsUint64() || value.IsInt64()) return fail("invalid value: " + describe(value) + ", expected u16");
    return fail(invalid_type(value, "u16"));
}

Status read_value(const rapidjson::Value& value, bool& out) {
    if (!value.IsBool()) return fail(invalid_type(value, "a boolean"));
    out = value.GetBool();
    return {};
}

Status read_value(const rapidjson::Value& value, ConnectionKind& out) {
    return read_enum(value, kConnectionKinds, "ConnectionKind", out);
}

Status read_value(const rapidjson::Value& value, AuthMethod& out) {
    return read_enum(value, kAuthMethods, "AuthMethod", out);
}

Status read_value(const rapidjson::Value& value, HostKeyIdentity& out) {
    Result<HostKeyIdentity> identity = read_struct<HostKeyIdentity>(value);
    // The struct reader's error is passed on unchanged; out is assigned only on success.
    if (!identity) return std::move(identity).take_error();
    out = std::move(identity).value();
    return {};
}

void write_value(Writer& writer, const ConnectionId& value) {
    ::json::write_text(writer, value.to_string());
}
void write_value(Writer& writer, const std::string& value) {
    ::json::write_text(writer, value);
}
void write_value(Writer& writer, std::uint16_t value) {
    writer.Uint(value);
}
void write_value(Writer& writer, bool value) {
    writer.Bool(value);
}
// Enums are written as their bare JSON name, one of the two forms read_enum accepts.
void write_value(Writer& writer, ConnectionKind value) {
    ::json::write_text(writer, json_name(value));
}
void write_value(Writer& writer, AuthMethod value) {
    ::json::write_text(writer, json_name(value));
}
// A nested object, written member by member through the Shape specialization above.
void write_value(Writer& writer, const HostKeyIdentity& value) {
    write_struct(writer, value);
}

}  // namespace remote::json
