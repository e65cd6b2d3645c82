/*
 * Reads and writes saved profiles in a replicated document whose root map holds one map per
 * profile. The read helpers each return one typed value and fall back to empty, zero or false, so
 * read_profile always yields a full profile. Writes go through put_if_different and write_name.
 * The public edits find a profile's map by its id text and return a Status that carries the
 * document's error text on failure.
 */
#include "doc/connections_document.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "core/invariant.h"
#include "host/document/text_diff.h"

namespace remote {
namespace {

constexpr std::string_view kConnectionsKey = "connections";

// Gives a key's value only when it is a map object. A missing key, a scalar or another object type
// all give nothing.
std::optional<host::ObjId> map_at(const host::Document& doc, host::ObjId map, std::string_view key) {
    const auto value = doc.get(map, key);
    if (!value) return std::nullopt;
    const auto* ref = std::get_if<host::ObjRef>(&*value);
    if (!ref || ref->type != host::ObjType::Map) return std::nullopt;
    return ref->id;
}

std::optional<host::ScalarValue> scalar_at(const host::Document& doc, host::ObjId map, std::string_view key) {
    const auto value = doc.get(map, key);
    if (!value) return std::nullopt;
    const auto* scalar = std::get_if<host::ScalarValue>(&*value);
    if (!scalar) return std::nullopt;
    return *scalar;
}

// Any non-text scalar, an object or a missing key reads as the empty string.
std::string string_at(const host::Document& doc, host::ObjId map, std::string_view key) {
    const auto scalar = scalar_at(doc, map, key);
    if (!scalar) return {};
    const auto* text = std::get_if<std::string>(&*scalar);
    return text ? *text : std::string{};
}

// The name is stored as a Text object, so a name stored as a plain string scalar reads as empty
// here.
std::string name_at(const host::Document& doc, host::ObjId profile) {
    const auto value = doc.get(profile, "name");
    if (!value) return {};
    const auto* ref = std::get_if<host::ObjRef>(&*value);
    if (!ref || ref->type != host::ObjType::Text) return {};
    return doc.text(ref->id).value_or(std::string{});
}

// Truncates toward zero, saturating at the ends of the range; not-a-number gives 0.
std::int64_t saturating_truncate(double value) {
    // Casting NaN or an out-of-range double to int64 is undefined, so those cases are handled
    // before the cast. For example, 1e300 gives the int64 maximum and -3.7 gives -3.
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; every double below it truncates into range.
    constexpr double limit = 9223372036854775808.0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::uint16_t port_at(const host::Document& doc, host::ObjId map) {
    const auto scalar = scalar_at(doc, map, "port");
    if (!scalar) return 0;
    // Every numeric scalar is widened to int64: timestamps by their milliseconds, counters by
    // their value and doubles by saturating truncation. Any other scalar, such as text or a bool,
    // gives 0.
    const std::int64_t wide = std::visit(
        [](const auto& v) -> std::int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
                return v;
            else if constexpr (std::is_same_v<T, std::uint64_t>)
                return static_cast<std::int64_t>(v);
            else if constexpr (std::is_same_v<T, host::Timestamp>)
                return v.millis;
            else if constexpr (std::is_same_v<T, host::Counter>)
                return v.value;
            else if constexpr (std::is_same_v<T, double>)
                return saturating_truncate(v);
            else
                return 0;
        },
        *scalar);
    // Only the low 16 bits are kept, so 65558 reads as 22 and -1 reads as 65535.
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(wide) & 0xFFFFu);
}

bool favorite_at(const host::Document& doc, host::ObjId map) {
    const auto scalar = scalar_at(doc, map, "favorite");
    // Only a stored boolean true counts; a missing key or a value of any other type reads as
    // false.
    const bool* flag = scalar ? std::get_if<bool>(&*scalar) : nullptr;
    return flag && *flag;
}

// Missing or unknown kind, auth and presence texts fall back to SSH, Password and unknown through
// the _from_document parsers.
ConnectionProfile read_profile(const host::Document& doc, const ConnectionId& id, host::ObjId map) {
    ConnectionProfile profile;
    profile.id = id;
    profile.name = name_at(doc, map);
    profile.host = string_at(doc, map, "host");
    profile.port = port_at(doc, map);
    profile.user = string_at(doc, map, "user");
    profile.kind = connection_kind_from_document(string_at(doc, map, "kind"));
    profile.auth = auth_method_from_document(string_at(doc, map, "auth"));
    profile.last_used = string_at(doc, map, "last_used");
    profile.presence = presence_from_document(string_at(doc, map, "presence"));
    profile.group = string_at(doc, map, "group");
    profile.favorite = favorite_at(doc, map);
    return profile;
}

// Writes only when the key is absent, holds an object or holds a different scalar.
Status put_if_different(host::Document& doc, host::ObjId map, std::string_view key, host::ScalarValue value) {
    const auto current = scalar_at(doc, map, key);
    // When the key holds an object, scalar_at gives nothing, so the put replaces the object with
    // the scalar.
    if (current && host::same_scalar(*current, value)) return {};
    if (auto put = doc.put(map, key, std::move(value)); !put) {
        return fail("the document refused a value (" + put.error() + ")");
    }
    return {};
}

host::ObjId name_text_of(host::Document& doc, host::ObjId profile) {
    // An existing Text object is reused so the name is edited in place. A missing name, or one of
    // another type, is replaced by a new empty Text.
    if (const auto value = doc.get(profile, "name")) {
        const auto* ref = std::get_if<host::ObjRef>(&*value);
        if (ref && ref->type == host::ObjType::Text) return ref->id;
    }
    auto created = doc.put_object(profile, "name", host::ObjType::Text);
    invariant(created.ok(), "put_object name never fails");
    return created.value();
}

Status write_name(host::Document& doc, host::ObjId profile, std::string_view name) {
    const host::ObjId text = name_text_of(doc, profile);
    // The new name is spliced into the Text object against its current content. Any refusal is
    // reported with the fixed kNameNotStored words, not with the document's error.
    if (!host::splice_text_diffed(doc, text, name)) return fail(std::string(kNameNotStored));
    return {};
}

std::optional<host::ObjId> connections_root(const host::Document& doc) {
    return map_at(doc, host::ObjId::root(), kConnectionsKey);
}

}  // namespace

host::ObjId ensure_connections_root(host::Document& doc) {
    // The lookup comes first so an existing map, and every profile under it, is kept. put_object
    // runs only when the key is missing or holds something else.
    if (const auto existing = map_at(doc, host::ObjId::root(), kConnectionsKey)) return *existing;
    auto created = doc.put_object(host::ObjId::root(), kConnectionsKey, host::ObjType::Map);
    invariant(created.ok(), "put_object connections on root never fails");
    return created.value();
}

std::vector<ConnectionProfile> read_profiles(const host::Document& doc) {
    std::vector<ConnectionProfile> profiles;
    const auto connections = map_at(doc, host::ObjId::root(), kConnectionsKey);
    if (!connections) return profiles;
    for (const std::string& key : doc.keys(*connections)) {
        // Only the canonical lower-case form: a profile listed under any other spelling of its
        // id could not be renamed or deleted, and could be listed twice.
        const auto id = ConnectionId::parse(key);
        if (!id || id->to_string() != key) continue;
        const auto map = map_at(doc, *connections, key);
        if (!map) continue;
        profiles.push_back(read_profile(doc, *id, *map));
    }
    return profiles;
}

Status upsert_profile(host::Document& doc, const ConnectionProfile& profile) {
    const host::ObjId connections = ensure_connections_root(doc);
    const std::string key = profile.id.to_string();
    host::ObjId map;
    if (const auto existing = map_at(doc, connections, key)) {
        map = *existing;
    } else {
        auto created = doc.put_object(connections, key, host::ObjType::Map);
        invariant(created.ok(), "put_object connection map never fails");
        map = created.value();
    }
    // The name is written first. If it is refused, no other field is touched, though a map created
    // just above stays.
    if (auto named = write_name(doc, map, profile.name); !named) return named;
    const std::pair<std::string_view, host::ScalarValue> fields[] = {
        {"host", profile.host},
        {"port", std::int64_t{profile.port}},
        {"user", profile.user},
        {"kind", std::string(document_value(profile.kind))},
        {"auth", std::string(document_value(profile.auth))},
        {"last_used", profile.last_used},
        {"presence", std::string(document_value(profile.presence))},
        {"group", profile.group},
        {"favorite", profile.favorite},
    };
    // Fields are written in array order, and the loop stops at the first refusal with the earlier
    // fields already written.
    for (const auto& [key_name, value] : fields) {
        if (auto put = put_if_different(doc, map, key_name, value); !put) return put;
    }
    return {};
}

Status rename_profile(host::Document& doc, const ConnectionId& id, std::string_view name) {
    const auto connections = connections_root(doc);
    const auto map = connections ? map_at(doc, *connections, id.to_string()) : std::nullopt;
    if (!map) return {};
    return write_name(doc, *map, name);
}

Status set_favorite(host::Document& doc, const ConnectionId& id, bool favorite) {
    const auto connections = connections_root(doc);
    const auto map = connections ? map_at(doc, *connections, id.to_string()) : std::nullopt;
    if (!map) return {};
    // This goes through put_if_different, so setting the current value again writes nothing.
    return put_if_different(doc, *map, "favorite", favorite);
}

Status delete_profile(host::Document& doc, const ConnectionId& id) {
    const auto connections = connections_root(doc);
    // Without the connections map there is nothing to delete, so success is returned before any
    // document call.
    if (!connections) return {};
    if (auto deleted = doc.delete_key(*connections, id.to_string()); !deleted) {
        return fail("the document refused the delete (" + deleted.error() + ")");
    }
    return {};
}

}  // namespace remote
