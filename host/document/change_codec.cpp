/*
 * Turns a Change into a compact byte form and back, and hashes such bytes with SHA-256 through
 * libsodium. The layout is a version byte, a table of actor ids, then seq, start_op, the sorted
 * deps and the ops. Integers are 7-bit varints, and signed ones are zigzagged first. Writer builds
 * the body first, giving each actor a table index on first use, and finish puts the table in front
 * of it. Reader checks every read against the bytes left and keeps the first error. decode_change
 * then encodes its result again and accepts only input that matches byte for byte.
 */
#include "host/document/change_codec.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <map>

#include "platform/base/invariant.h"
#include "platform/base/utf8.h"

namespace host {

namespace {

// Leads every encoding; decode_change refuses any other value.
constexpr std::uint8_t format_version = 1;

// encode_change writes op.index() as the kind byte and read_op casts it back, so these enumerators
// follow the order of Op's alternatives. ValueTag is matched in the same way against ScalarValue's
// index().
enum class OpKind : std::uint8_t { Put, MakeObject, Delete, Insert, Remove };
enum class ValueTag : std::uint8_t { String, Int, Uint, Double, Bool, Timestamp, Counter, Null };

// Maps small magnitudes of either sign to small unsigned values: 0→0, -1→1, 1→2, -2→3. v >> 63 is
// all ones for a negative v, so the XOR flips the shifted bits.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// Inverse of zigzag: 3 gives 3 >> 1 = 1, its low bit 1 makes the mask -1, and 1 ^ -1 = -2.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Gives pred lists one order and no repeats, so ops naming the same values in any order encode the
// same.
std::vector<OpId> sorted_unique(std::vector<OpId> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The constructor registers the change's own actor first, so it always gets index 0. decode_change
// reads entry 0 back as the change's actor.
class Writer {
public:
    explicit Writer(const Change& change) { actor_index(change.actor); }

    void byte(std::uint8_t b) { out_.push_back(b); }
    // Low 7 bits first, with the high bit set on every byte but the last. For example, 300 is
    // written as 0xAC 0x02.
    void varint(std::uint64_t v) {
        while (v >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void raw(const std::uint8_t* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }
    void string(const std::string& s) {
        varint(s.size());
        raw(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    }
    // A null id is written as its counter alone. Reader::op_id reads no actor index after a zero
    // counter, so the two sides agree while null means counter zero.
    void op_id(const OpId& id) {
        varint(id.counter);
        if (!id.is_null()) varint(actor_index(id.actor));
    }
    void value(const ScalarValue& v) {
        // The variant index is the tag that Reader::value reads back as a ValueTag.
        byte(static_cast<std::uint8_t>(v.index()));
        std::visit(
            [this](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::string>)
                    string(x);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    varint(zigzag(x));
                else if constexpr (std::is_same_v<T, std::uint64_t>)
                    varint(x);
                else if constexpr (std::is_same_v<T, double>) {
                    // Writes the raw 64-bit pattern, least significant byte first, so -0.0 and NaN
                    // payloads come back unchanged.
                    const auto bits = std::bit_cast<std::uint64_t>(x);
                    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
                } else if constexpr (std::is_same_v<T, bool>)
                    byte(x ? 1 : 0);
                else if constexpr (std::is_same_v<T, Timestamp>)
                    varint(zigzag(x.millis));
                else if constexpr (std::is_same_v<T, Counter>)
                    varint(zigzag(x.value));
            },
            v);
    }
    void pred(const std::vector<OpId>& ids) {
        const auto sorted = sorted_unique(ids);
        varint(sorted.size());
        for (const OpId& id : sorted) op_id(id);
    }

    // The actor table comes first in the output but is filled while the body is written.
    Bytes finish(std::uint8_t version) {
        // The private constructor registers no actor, since whole only frames bytes that are
        // already written.
        Writer whole{};
        // This is an estimate only: one version byte, a short count varint and 16 bytes per actor.
        // A larger table just reallocates.
        whole.out_.reserve(1 + 3 + 16 * actors_.size() + out_.size());
        whole.byte(version);
        whole.varint(actors_.size());
        for (const ActorId& a : actors_) whole.raw(a.data(), a.size());
        whole.raw(out_.data(), out_.size());
        return std::move(whole.out_);
    }

private:
    Writer() = default;
    // The map gives each actor one index in order of first use. last_ skips the map lookup when
    // the same actor is named again.
    std::uint64_t actor_index(const ActorId& a) {
        if (!actors_.empty() && actors_[last_] == a) return last_;  // most ids are the change's own
        auto [it, inserted] = index_.try_emplace(a, actors_.size());
        if (inserted) actors_.push_back(a);
        return last_ = it->second;
    }

    Bytes out_;
    std::vector<ActorId> actors_;
    std::map<ActorId, std::uint64_t> index_;
    std::uint64_t last_ = 0;
};

// Reads from a byte span with a cursor. Each method returns false on failure and records only the
// first error, so callers can chain reads with || and report error() once.
class Reader {
public:
    explicit Reader(ByteView in) : in_(in) {}

    bool done() const { return pos_ == in_.size(); }
    std::size_t remaining() const { return in_.size() - pos_; }

    bool byte(std::uint8_t& out) {
        if (remaining() < 1) return fail("is truncated");
        out = in_[pos_++];
        return true;
    }
    bool varint(std::uint64_t& out) {
        out = 0;
        // Takes at most ten bytes. At shift 63 only one bit remains, so a tenth byte must be 0 or
        // 1. Padded forms such as 0x80 0x00 still read as 0 here and are caught by the re-encoding
        // check.
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            if (!byte(b)) return false;
            if (shift == 63 && b > 1) return fail("holds an oversized number");
            out |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if ((b & 0x80) == 0) return true;
        }
        return fail("holds an oversized number");
    }
    // A count of items that each take at least min_bytes, within a fixed limit.
    bool count(std::size_t& out, std::size_t limit, std::size_t min_bytes) {
        std::uint64_t n = 0;
        if (!varint(n)) return false;
        if (n > limit) return fail("exceeds a size limit");
        // n is at most limit, so the product cannot overflow. A count that claims more than the
        // input holds fails before any resize: 4,096 deps at 32 bytes each need 131,072 bytes
        // left.
        if (n * min_bytes > remaining()) return fail("is truncated");
        out = static_cast<std::size_t>(n);
        return true;
    }
    bool raw(std::uint8_t* out, std::size_t size) {
        if (remaining() < size) return fail("is truncated");
        std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(pos_), size, out);
        pos_ += size;
        return true;
    }
    bool string(std::string& out) {
        std::size_t n = 0;
        if (!count(n, ChangeLimits::max_string_bytes, 1)) return false;
        // count has already checked n against the bytes left, so this copy stays inside the input.
        out.assign(reinterpret_cast<const char*>(in_.data()) + pos_, n);
        pos_ += n;
        if (!base::valid_utf8(out)) return fail("holds text that is not UTF-8");
        return true;
    }
    bool counter(std::uint64_t& out) {
        if (!varint(out)) return false;
        // Counters above max_counter (2^62) are refused, both for start_op and for every op id
        // read.
        if (out > ChangeLimits::max_counter) return fail("holds an out-of-range operation counter");
        return true;
    }
    bool op_id(OpId& out, const std::vector<ActorId>& actors) {
        if (!counter(out.counter)) return false;
        // Counter 0 is the null id and has no actor index. Any other id must index into this
        // change's actor table.
        if (out.counter == 0) return true;
        std::uint64_t index = 0;
        if (!varint(index)) return false;
        if (index >= actors.size()) return fail("names an unknown actor");
        out.actor = actors[index];
        return true;
    }
    bool value(ScalarValue& out) {
        std::uint8_t tag = 0;
        std::uint64_t n = 0;
        if (!byte(tag)) return false;
        // A tag outside ValueTag matches no case and falls through to the unknown-type failure.
        switch (static_cast<ValueTag>(tag)) {
            case ValueTag::String: {
                std::string s;
                if (!string(s)) return false;
                out = std::move(s);
                return true;
            }
            case ValueTag::Int:
                if (!varint(n)) return false;
                out = unzigzag(n);
                return true;
            case ValueTag::Uint:
                if (!varint(n)) return false;
                out = n;
                return true;
            case ValueTag::Double: {
                std::uint8_t b[8];
                if (!raw(b, 8)) return false;
                // Builds the value little-endian, with b[7] ending in the top byte, to mirror
                // Writer::value.
                for (int i = 7; i >= 0; --i) n = (n << 8) | b[i];
                out = std::bit_cast<double>(n);
                return true;
            }
            case ValueTag::Bool: {
                std::uint8_t b = 0;
                if (!byte(b)) return false;
                // Only 0 and 1 are accepted, so each boolean has exactly one encoding.
                if (b > 1) return fail("holds a malformed boolean");
                out = b == 1;
                return true;
            }
            case ValueTag::Timestamp:
                if (!varint(n)) return false;
                out = Timestamp{unzigzag(n)};
                return true;
            case ValueTag::Counter:
                if (!varint(n)) return false;
                out = Counter{unzigzag(n)};
                return true;
            // Null carries no payload bytes.
            case ValueTag::Null: out = Null{}; return true;
        }
        return fail("holds an unknown value type");
    }
    bool pred(std::vector<OpId>& out, const std::vector<ActorId>& actors) {
        std::size_t n = 0;
        if (!count(n, ChangeLimits::max_pred, 1)) return false;
        // count has bounded n by max_pred and by the bytes left, so this resize is bounded too.
        out.resize(n);
        for (OpId& id : out) {
            if (!op_id(id, actors)) return false;
        }
        return true;
    }

    bool fail(const char* what) {
        if (error_.empty()) error_ = what;
        return false;
    }
    const std::string& error() const { return error_; }

private:
    ByteView in_;
    std::size_t pos_ = 0;
    std::string error_;
};

// Reads the kind byte and the target object's id, then the fields of that kind in the order
// encode_change writes them.
bool read_op(Reader& r, const std::vector<ActorId>& actors, Op& out) {
    std::uint8_t kind = 0;
    ObjId obj;
    if (!r.byte(kind) || !r.op_id(obj.op, actors)) return false;
    switch (static_cast<OpKind>(kind)) {
        case OpKind::Put: {
            PutOp op{obj, {}, {}, {}};
            if (!r.string(op.key) || !r.pred(op.pred, actors) || !r.value(op.value)) return false;
            out = std::move(op);
            return true;
        }
        case OpKind::MakeObject: {
            MakeObjectOp op{obj, {}, {}, ObjType::Map};
            std::uint8_t type = 0;
            if (!r.string(op.key) || !r.pred(op.pred, actors) || !r.byte(type)) return false;
            // Accepts type bytes up to the value of ObjType::Text and refuses higher ones.
            if (type > static_cast<std::uint8_t>(ObjType::Text)) return r.fail("holds an unknown object type");
            op.type = static_cast<ObjType>(type);
            out = std::move(op);
            return true;
        }
        case OpKind::Delete: {
            DeleteOp op{obj, {}, {}};
            if (!r.string(op.key) || !r.pred(op.pred, actors)) return false;
            out = std::move(op);
            return true;
        }
        case OpKind::Insert: {
            InsertOp op{obj, {}, 0};
            std::uint64_t c = 0;
            if (!r.op_id(op.after, actors) || !r.varint(c)) return false;
            // Values above U+10FFFF are refused before the narrowing cast. valid_code_point
            // decides the rest.
            if (c > 0x10FFFF || !base::valid_code_point(static_cast<char32_t>(c))) {
                return r.fail("holds an invalid character");
            }
            op.code_point = static_cast<char32_t>(c);
            out = op;
            return true;
        }
        case OpKind::Remove: {
            RemoveOp op{obj, {}};
            if (!r.op_id(op.elem, actors)) return false;
            out = op;
            return true;
        }
    }
    return r.fail("holds an unknown operation kind");
}

}  // namespace

// Deps are sorted and deduplicated here as well, so the bytes and the hash do not depend on the
// order the caller gave. Each op starts with its variant index as the kind byte.
Bytes encode_change(const Change& change) {
    Writer w(change);
    w.varint(change.seq);
    w.varint(change.start_op);
    std::vector<ChangeHash> deps = change.deps;
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    w.varint(deps.size());
    for (const ChangeHash& d : deps) w.raw(d.data(), d.size());
    w.varint(change.ops.size());
    for (const Op& op : change.ops) {
        w.byte(static_cast<std::uint8_t>(op.index()));
        std::visit(
            [&w](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                w.op_id(o.obj.op);
                if constexpr (std::is_same_v<T, PutOp>) {
                    // The comma operator runs these writes left to right, which is the order
                    // read_op expects.
                    w.string(o.key), w.pred(o.pred), w.value(o.value);
                } else if constexpr (std::is_same_v<T, MakeObjectOp>) {
                    w.string(o.key), w.pred(o.pred), w.byte(static_cast<std::uint8_t>(o.type));
                } else if constexpr (std::is_same_v<T, DeleteOp>) {
                    w.string(o.key), w.pred(o.pred);
                } else if constexpr (std::is_same_v<T, InsertOp>) {
                    w.op_id(o.after), w.varint(o.code_point);
                } else {
                    w.op_id(o.elem);
                }
            },
            op);
    }
    return w.finish(format_version);
}

base::Result<Change> decode_change(ByteView bytes) {
    const auto refuse = [](const std::string& what) { return base::fail("document change " + what + "."); };
    // The size cap is checked before anything is read or allocated.
    if (bytes.size() > ChangeLimits::max_encoded_bytes) return refuse("exceeds a size limit");
    Reader r(bytes);
    std::uint8_t version = 0;
    if (!r.byte(version)) return refuse(r.error());
    if (version != format_version) return refuse("has an unknown format version");

    std::size_t actor_count = 0;
    if (!r.count(actor_count, ChangeLimits::max_actors, 16)) return refuse(r.error());
    // At least one actor is needed, because entry 0 becomes change.actor.
    if (actor_count == 0) return refuse("names no actor");
    std::vector<ActorId> actors(actor_count);
    for (ActorId& a : actors) {
        if (!r.raw(a.data(), a.size())) return refuse(r.error());
    }

    Change change;
    change.actor = actors[0];
    std::size_t n = 0;
    // seq is a plain varint, while start_op goes through counter() and is capped at max_counter.
    // Each dep takes exactly 32 bytes.
    if (!r.varint(change.seq) || !r.counter(change.start_op) || !r.count(n, ChangeLimits::max_deps, 32)) {
        return refuse(r.error());
    }
    change.deps.resize(n);
    for (ChangeHash& d : change.deps) {
        if (!r.raw(d.data(), d.size())) return refuse(r.error());
    }
    // Every op takes at least 3 bytes, such as a Remove with a kind byte and two null ids.
    if (!r.count(n, ChangeLimits::max_ops, 3)) return refuse(r.error());
    change.ops.resize(n);
    for (Op& op : change.ops) {
        if (!read_op(r, actors, op)) return refuse(r.error());
    }
    if (!r.done()) return refuse("has trailing bytes");

    // Encoding again catches whatever the reader let through but the writer would not produce:
    // padded varints, deps or preds that are unsorted or repeated, and actor tables holding unused
    // actors or a different order of first use.
    const Bytes again = encode_change(change);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
        return refuse("is not in canonical form");
    }
    return change;
}

// Hashes the exact encoded bytes. The static_assert ties ChangeHash's 32 bytes to the library's
// digest size.
ChangeHash hash_bytes(ByteView bytes) {
    // Not OpenSSL's: its first use loads its configuration and providers, two more resident
    // megabytes for the life of the program.
    static_assert(std::tuple_size_v<ChangeHash> == crypto_hash_sha256_BYTES);
    ChangeHash out{};
    crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
    return out;
}

}  // namespace host
