/*
 * Reads and writes plain structs and std::variant values in externally tagged JSON, driven only by
 * each type's Shape<T> list of field names and member pointers. write_tagged visits the variant
 * and writes a field-less alternative as its bare name, and any other as a one-key object that
 * wraps write_struct's object. read_tagged finds the alternative's index by name and dispatches
 * through read_alternative_at's function table to read_alternative. For alternatives with fields,
 * that calls read_struct, which accepts the object or the array form. Every failure is returned as
 * a message from fail, and reading stops at the first one.
 */
#pragma once
// The externally tagged JSON form, generic over the shapes of the structs that travel in it.
// A Shape<T> specialisation names T's fields in order:
//   static constexpr std::string_view expecting;   // "struct variant RemoteAction::SetFavorite"
//   static constexpr auto fields = std::make_tuple(field("id", &T::id), ...);
// Alternatives of a tagged variant also give `static constexpr std::string_view variant`.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <rapidjson/document.h>

#include "actions/field_values.h"
#include "actions/json_reader.h"
#include "core/result.h"

namespace remote::json {

// Pairs a JSON key with the member it fills, so the order of a Shape's tuple is both the written
// order and the array-form order.
template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
};

// Deduces T and M from the member pointer, so Shape tuples need no explicit template arguments.
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return {name, member};
}

template <class T>
struct Shape;

// A count of zero marks an alternative without fields; write_tagged and read_alternative branch on
// it at compile time.
template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Shape<T>::fields)>>;

inline void write_key(Writer& writer, std::string_view name) {
    // The explicit length is passed because a string_view need not end in a null character.
    writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
}

template <class T>
void write_struct(Writer& writer, const T& value) {
    writer.StartObject();
    // The fold writes each key and then its value, in tuple order; the per-field write_value
    // overloads come from field_values.h.
    std::apply([&](const auto&... f) { ((write_key(writer, f.name), write_value(writer, value.*(f.member))), ...); },
               Shape<T>::fields);
    writer.EndObject();
}

template <class T, std::size_t... I>
Status read_field_at(T& out, std::size_t index, const rapidjson::Value& value, std::index_sequence<I...>) {
    Status status;
    ((index == I ? (void)(status = read_value(value, out.*(std::get<I>(Shape<T>::fields).member))) : (void)0), ...);
    return status;
}

template <class T>
std::string struct_expectation(std::size_t count) {
    // For SetFavorite with a count of 2 this yields "struct variant RemoteAction::SetFavorite with
    // 2 elements"; a count of 1 gives "element".
    return std::string(Shape<T>::expecting) + " with " + std::to_string(count) +
           (count == 1 ? " element" : " elements");
}

// The object form (members in any order, unknown ones skipped, none twice, none missing) or
// the array form (values in field order, exactly as many as there are fields).
template <class T>
Result<T> read_struct(const rapidjson::Value& value) {
    constexpr std::size_t n = field_count<T>;
    constexpr auto names = std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, Shape<T>::fields);
    constexpr auto indices = std::make_index_sequence<n>();
    // Value-initialised, so T must be default constructible; a successful read overwrites every
    // field.
    T out{};
    if (value.IsObject()) {
        // Tracks each field by its index, both to reject repeats and to find absent fields after
        // the loop.
        std::array<bool, n> seen{};
        for (const auto& member : value.GetObject()) {
            const std::string_view key = text_of(member.name);
            std::size_t index = 0;
            while (index < n && names[index] != key) ++index;
            // A key that matches no field name is skipped without being read.
            if (index == n) continue;
            // With {"id":1,"id":2}, the second "id" fails here even though the first was read
            // successfully.
            if (seen[index]) return fail("duplicate field `" + std::string(key) + "`");
            seen[index] = true;
            if (Status s = read_field_at(out, index, member.value, indices); !s) return std::move(s).take_error();
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Checked only after every member was read, so a bad value in a later member is
            // reported before a missing field.
            if (!seen[i]) return fail("missing field `" + std::string(names[i]) + "`");
        }
        return out;
    }
    if (value.IsArray()) {
        const std::size_t size = value.Size();
        for (std::size_t i = 0; i < n; ++i) {
            // A short array fails only after the elements it does hold have been read, so a bad
            // element is reported before the length.
            if (i >= size) {
                return fail("invalid length " + std::to_string(size) + ", expected " + struct_expectation<T>(n));
            }
            if (Status s = read_field_at(out, i, value[static_cast<rapidjson::SizeType>(i)], indices); !s) {
                return std::move(s).take_error();
            }
        }
        // A long array fails after all n fields were read; for SetFavorite, [1,true,0] gives
        // "invalid length 3, expected … with 2 elements".
        if (size > n) {
            return fail("invalid length " + std::to_string(size) + ", expected " + struct_expectation<T>(n));
        }
        return out;
    }
    // Strings, numbers, booleans and null are neither form and are refused here.
    return fail(invalid_type(value, Shape<T>::expecting));
}

template <class Variant>
struct VariantNames;

template <class... Alternatives>
struct VariantNames<std::variant<Alternatives...>> {
    // The names follow the variant's alternative order, so a name's position is also the variant
    // index that read_alternative_at uses.
    static constexpr std::array<std::string_view, sizeof...(Alternatives)> names{Shape<Alternatives>::variant...};
};

// A variant without fields is its bare name; one with fields is {"Name":{fields...}}.
template <class Variant>
std::string write_tagged(const Variant& value) {
    ::json::Output out;
    Writer& writer = out.writer();
    std::visit(
        [&](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            if constexpr (field_count<T> == 0) {
                ::json::write_text(writer, Shape<T>::variant);
            } else {
                writer.StartObject();
                write_key(writer, Shape<T>::variant);
                write_struct(writer, alternative);
                writer.EndObject();
            }
        },
        value);
    // ShowConnections becomes the JSON string "ShowConnections"; SetFavorite becomes
    // {"SetFavorite":{"id":…,"favorite":…}}.
    return out.text();
}

// body is null for the bare-string form.
template <class Variant, std::size_t I>
Result<Variant> read_alternative(const rapidjson::Value* body) {
    using T = std::variant_alternative_t<I, Variant>;
    if constexpr (field_count<T> == 0) {
        // A unit alternative accepts the bare string or a single-key object whose value is null,
        // such as {"ShowConnections":null}.
        if (body != nullptr && !body->IsNull()) return fail(invalid_type(*body, "unit"));
        return Variant(std::in_place_index<I>);
    } else {
        // A struct alternative written as a bare string has no body to read, so it fails.
        if (body == nullptr) return fail("invalid type: unit variant, expected struct variant");
        Result<T> fields = read_struct<T>(*body);
        if (!fields) return std::move(fields).take_error();
        return Variant(std::in_place_index<I>, std::move(fields).value());
    }
}

template <class Variant, std::size_t... I>
Result<Variant> read_alternative_at(std::size_t index, const rapidjson::Value* body, std::index_sequence<I...>) {
    using Reader = Result<Variant> (*)(const rapidjson::Value*);
    // One reader per alternative lets a run-time index choose a compile-time instantiation;
    // read_tagged only calls this with an index below names.size().
    static constexpr Reader readers[] = {&read_alternative<Variant, I>...};
    return readers[index](body);
}

template <class Variant>
Result<Variant> read_tagged(const rapidjson::Value& value, std::string_view enum_name) {
    const auto& names = VariantNames<Variant>::names;
    const rapidjson::Value* body = nullptr;
    std::string_view name;
    if (value.IsString()) {
        name = text_of(value);
    } else if (value.IsObject()) {
        // The object form must carry exactly one member, the variant name; {} and two-key objects
        // both fail.
        if (value.MemberCount() != 1) {
            return fail("invalid length " + std::to_string(value.MemberCount()) + ", expected map with a single key");
        }
        name = text_of(value.MemberBegin()->name);
        body = &value.MemberBegin()->value;
    } else {
        return fail(invalid_type(value, "enum " + std::string(enum_name)));
    }
    std::size_t index = 0;
    while (index < names.size() && names[index] != name) ++index;
    // The whole list of names goes into the error, so the message can list the variants that are
    // expected.
    if (index == names.size()) return fail(unknown_variant(name, names));
    return read_alternative_at<Variant>(index, body, std::make_index_sequence<std::variant_size_v<Variant>>());
}

}  // namespace remote::json
