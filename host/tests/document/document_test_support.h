/*
 * Turns a whole document into one canonical string so tests can compare replicas, and copies every
 * change of one replica into another. describe walks the object tree from the root, and exchange
 * replays encoded changes, throwing on the first refused one.
 */
#pragma once
// Helpers shared by the document tests: a canonical text form of a whole document and the
// exchange of changes between replicas.
#include <algorithm>
#include <random>
#include <sstream>
#include <string>

#include "host/document/document.h"

namespace doctest_support {

// Each value is tagged with a letter for its type, so the signed 1 and the unsigned 1 still give
// different strings; any alternative not listed prints as null.
inline std::string describe_scalar(const host::ScalarValue& v) {
    std::ostringstream out;
    std::visit(
        [&out](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>)
                out << "s:\"" << x << '"';
            else if constexpr (std::is_same_v<T, std::int64_t>)
                out << "i:" << x;
            else if constexpr (std::is_same_v<T, std::uint64_t>)
                out << "u:" << x;
            else if constexpr (std::is_same_v<T, double>)
                out << "f:" << x;
            else if constexpr (std::is_same_v<T, bool>)
                out << "b:" << x;
            else if constexpr (std::is_same_v<T, host::Timestamp>)
                out << "t:" << x.millis;
            else if constexpr (std::is_same_v<T, host::Counter>)
                out << "c:" << x.value;
            else
                out << "null";
        },
        v);
    return out.str();
}

inline std::string describe(const host::Document& doc, host::ObjId obj = host::ObjId::root()) {
    if (doc.object_type(obj) == host::ObjType::Text) return "\"" + *doc.text(obj) + "\"";
    std::string out = "{";
    // Entries follow the order doc.keys returns, each followed by a comma, so key a holding
    // integer 1 reads {a:i:1,} and an empty map reads {}.
    for (const std::string& key : doc.keys(obj)) {
        out += key + ":";
        const auto value = *doc.get(obj, key);
        if (const auto* ref = std::get_if<host::ObjRef>(&value))
            out += describe(doc, ref->id);
        else
            out += describe_scalar(std::get<host::ScalarValue>(value));
        out += ",";
    }
    return out + "}";
}

// Applies every change of `from` to `to`, in an order shuffled by `rng` when given.
inline void exchange(const host::Document& from, host::Document& to, std::mt19937* rng = nullptr) {
    std::vector<host::EncodedChange> changes = from.changes();
    if (rng) std::shuffle(changes.begin(), changes.end(), *rng);
    for (const auto& c : changes) {
        auto applied = to.apply_change(c.bytes);
        // Changes applied before the refused one stay in `to`.
        if (!applied) throw std::runtime_error(applied.error());
    }
}

// Tests tell actors apart by the first byte alone; every other byte stays zero.
inline host::ActorId actor_of(std::uint8_t first) {
    host::ActorId a{};
    a[0] = first;
    return a;
}

}  // namespace doctest_support
