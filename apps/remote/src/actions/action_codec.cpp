/*
 * Turns actions and operations into a kind text plus externally tagged JSON, and back again.
 * Encoding pairs the kind constant with json::write_tagged. Decoding first runs the bounded
 * json::parse and then json::read_tagged for the named enumeration, so a syntax or bounds error
 * returns before any field is read.
 */
#include "actions/action_codec.h"

#include "actions/json_reader.h"
#include "actions/vocabulary_shapes.h"

namespace remote {
namespace {

template <class Variant>
Result<Variant> decode(std::string_view text, std::string_view enum_name) {
    rapidjson::Document document;
    // A parse failure is passed on as its error alone, and read_tagged never sees a partly built
    // document.
    if (Status parsed = json::parse(text, document); !parsed) return std::move(parsed).take_error();
    return json::read_tagged<Variant>(document, enum_name);
}

}  // namespace

EncodedAction encode_action(const RemoteAction& action) {
    return {std::string(kRemoteActionKind), json::write_tagged(action)};
}

EncodedAction encode_operation(const RemoteOperation& operation) {
    return {std::string(kRemoteOperationKind), json::write_tagged(operation)};
}

Result<RemoteAction> decode_action(std::string_view json) {
    return decode<RemoteAction>(json, "RemoteAction");
}

std::optional<Result<RemoteOperation>> decode_operation(std::string_view kind, std::string_view json) {
    // Any other kind, "remote.action" included, yields nullopt rather than an error; only an exact
    // match is decoded.
    if (kind != kRemoteOperationKind) return std::nullopt;
    return decode<RemoteOperation>(json, "RemoteOperation");
}

}  // namespace remote
