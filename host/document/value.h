#pragma once
// The values a document holds: operation ids, object ids and scalars.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace host {

// A replica's identity: 16 random bytes, fresh for every opened instance.
using ActorId = std::array<std::uint8_t, 16>;

ActorId random_actor();
std::string to_hex(const ActorId& actor);

// The id of one operation: its Lamport counter, then its actor, break ties between replicas.
// Counter 0 never names an operation; it stands for the root map and the start of a text.
struct OpId {
    std::uint64_t counter = 0;
    ActorId actor{};

    bool is_null() const { return counter == 0; }
    auto operator<=>(const OpId&) const = default;
    bool operator==(const OpId&) const = default;
};

struct OpIdHash {
    std::size_t operator()(const OpId& id) const;
};

// An object is named by the operation that created it; the root map by the null id.
struct ObjId {
    OpId op;

    static ObjId root() { return ObjId{}; }
    auto operator<=>(const ObjId&) const = default;
    bool operator==(const ObjId&) const = default;
};

enum class ObjType : std::uint8_t { Map, Text };

struct Timestamp {
    std::int64_t millis = 0;  // since the Unix epoch
    bool operator==(const Timestamp&) const = default;
};
struct Counter {
    std::int64_t value = 0;
    bool operator==(const Counter&) const = default;
};
struct Null {
    bool operator==(const Null&) const = default;
};

using ScalarValue = std::variant<std::string, std::int64_t, std::uint64_t, double, bool, Timestamp, Counter, Null>;

// Doubles compare by bit pattern, so that a stored NaN equals itself and -0.0 differs from 0.0.
bool same_scalar(const ScalarValue& a, const ScalarValue& b);

// What a map key holds: a scalar or a nested object.
struct ObjRef {
    ObjId id;
    ObjType type = ObjType::Map;
    bool operator==(const ObjRef&) const = default;
};
using Value = std::variant<ScalarValue, ObjRef>;

}  // namespace host
