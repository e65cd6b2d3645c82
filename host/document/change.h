#pragma once
// The unit of replication: a change groups one actor's operations, names the changes it builds
// on by hash, and is itself named by the SHA-256 of its canonical encoding.
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "host/document/value.h"

namespace host {

using ChangeHash = std::array<std::uint8_t, 32>;
using Bytes = std::vector<std::uint8_t>;

std::string to_hex(const ChangeHash& hash);

// Map operations name the values they overwrite (pred); values they do not name stay as
// concurrent values, and the greatest op id among them is the one read.
struct PutOp {
    ObjId obj;
    std::string key;
    std::vector<OpId> pred;
    ScalarValue value;
};
struct MakeObjectOp {
    ObjId obj;
    std::string key;
    std::vector<OpId> pred;
    ObjType type = ObjType::Map;
};
struct DeleteOp {
    ObjId obj;
    std::string key;
    std::vector<OpId> pred;
};
// Text: one code point per element, placed after an existing element (null: at the start).
struct InsertOp {
    ObjId obj;
    OpId after;
    char32_t code_point = 0;
};
struct RemoveOp {
    ObjId obj;
    OpId elem;
};
using Op = std::variant<PutOp, MakeObjectOp, DeleteOp, InsertOp, RemoveOp>;

// Operation i of a change has the id {start_op + i, actor}.
struct Change {
    ActorId actor{};
    std::uint64_t seq = 0;  // 1 for an actor's first change
    std::uint64_t start_op = 0;
    std::vector<ChangeHash> deps;  // sorted, no duplicates
    std::vector<Op> ops;
};

// Fixed bounds on what a decoder accepts, checked before anything is allocated.
struct ChangeLimits {
    static constexpr std::size_t max_encoded_bytes = 4u << 20;
    static constexpr std::size_t max_ops = 100'000;
    static constexpr std::size_t max_deps = 4'096;
    static constexpr std::size_t max_actors = 65'536;
    static constexpr std::size_t max_pred = 4'096;
    static constexpr std::size_t max_string_bytes = 1u << 20;
    static constexpr std::uint64_t max_counter = std::uint64_t{1} << 62;
};

}  // namespace host
