/*
 * Keeps a replicated document of nested maps and texts, built from changes that each name the
 * changes they follow. Local edits check limits, are applied at once with an Undo record and stay
 * open. commit encodes them as one change, passes it to a persist callback, and if that fails it
 * takes the edits back newest first. Changes from elsewhere go through apply_change: a copy
 * already known or waiting is ignored, a change whose deps are missing waits in a bounded list,
 * and any other is checked, integrated and followed by a retry of the waiting list. Maps made
 * concurrently at one key share a family and are read together through a cache of groups. Edits
 * that add or drop a map value mark that cache stale.
 */
#include "host/document/document.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "host/document/objects.h"
#include "platform/base/invariant.h"
#include "platform/base/utf8.h"

namespace host {

namespace {

// Uses the first sizeof(size_t) bytes of the SHA-256 digest, which are already evenly spread.
struct ChangeHashHash {
    std::size_t operator()(const ChangeHash& h) const {
        std::size_t v = 0;
        std::memcpy(&v, h.data(), sizeof v);
        return v;
    }
};

// For each actor, the seq of its latest applied change and the last op counter it used. check
// compares incoming changes against both.
struct ActorProgress {
    std::uint64_t seq = 0;
    std::uint64_t max_op = 0;
};

// A change held until its deps are known. The bytes let it be decoded again on release, and deps
// lets readiness be tested without decoding.
struct Waiting {
    ChangeHash hash{};
    Bytes bytes;
    std::vector<ChangeHash> deps;
};

// Bounds on the change being edited, kept below what a decoder accepts so that every change
// written here can be read back.
constexpr std::size_t max_open_bytes = ChangeLimits::max_encoded_bytes * 3 / 4;
// Cap on the total bytes of waiting changes; apply_change refuses to hold more.
constexpr std::size_t max_waiting_bytes = 64u << 20;

// An upper bound on the encoded size of one map operation.
std::size_t map_op_bytes(std::string_view key, std::size_t value_bytes, std::size_t pred) {
    // For example, key "title" with a 10-byte string value and one pred gives 64 + 5 + 10 + 32 =
    // 111.
    return 64 + key.size() + value_bytes + 32 * pred;
}

// Only strings add payload here; the fixed 64 in map_op_bytes covers the other scalar types.
std::size_t scalar_bytes(const ScalarValue& v) {
    const auto* s = std::get_if<std::string>(&v);
    return s ? s->size() : 0;
}

// Where a map was created: the map and key that first held it.
struct Slot {
    // The op id of the map that held it; the root map's id is OpId{}.
    OpId parent;
    std::string key;
};

// What a local edit changed, so that edits that could not be saved can be taken back.
struct Undo {
    // Id of the local op, used to find and remove what the op added.
    OpId id;
    std::string key;                               // map edits
    std::vector<std::pair<OpId, MapEntry>> taken;  // overwritten map values with the map that held them
    bool text_removed = false;                     // a remove that hid a visible element
};

// Only references to maps count; a text held at a key joins no family or group.
bool holds_map(const Value& value) {
    const auto* ref = std::get_if<ObjRef>(&value);
    return ref && ref->type == ObjType::Map;
}

}  // namespace

// Everything a Document holds. Document keeps it behind a unique_ptr, so the defaulted moves only
// move the pointer.
struct Document::State {
    ActorId actor{};
    std::unordered_map<OpId, Object, OpIdHash> objects;
    // group() walks these parent links upward from a map to the root.
    std::unordered_map<OpId, Slot, OpIdHash> slots;  // every map but the root
    // Every map ever made at one key of one family of maps, the root being a family of its own.
    // A value an edit overwrites sits in the edited map or in one of its family, whatever has
    // become of the maps since; the family only grows, so where a value is looked for does not
    // depend on the order in which changes arrive.
    std::vector<std::vector<OpId>> families{{OpId{}}};
    // Keyed by (parent's family, key), so maps made at one key under any member of a family land
    // in one family. If two replicas each make "settings" in the root, both are keyed (0,
    // "settings") and share a family.
    std::map<std::pair<std::uint32_t, std::string>, std::uint32_t, std::less<>> family_index;
    std::unordered_map<OpId, std::uint32_t, OpIdHash> family_of{{OpId{}, 0}};
    // Highest op counter applied or opened; the next local op takes max_op + 1.
    std::uint64_t max_op = 0;
    std::uint64_t op_count = 0;

    // Every committed or integrated change, in the order it was applied.
    std::vector<EncodedChange> log;
    std::unordered_map<ChangeHash, std::uint64_t, ChangeHashHash> known;  // hash -> its last op
    std::map<ActorId, ActorProgress> actors;
    // Changes that no known change depends on. A local commit depends on all of them and becomes
    // the only head.
    std::set<ChangeHash> heads;

    // Runs in step with open_undo: open_undo[i] takes back open_ops[i]. open_start is the counter
    // of the first open op.
    std::vector<Op> open_ops;
    std::vector<Undo> open_undo;
    std::uint64_t open_start = 0;
    std::size_t open_bytes = 0;

    std::vector<Waiting> waiting;
    std::size_t waiting_bytes = 0;

    // Maps created concurrently at one key read as one map, so that neither side's contents is
    // lost; the maps that read together are kept here until a map value comes or goes.
    using Group = std::vector<const MapObject*>;
    // Mutable because const readers fill the cache. Setting groups_stale only marks it; the next
    // group() call clears the whole cache.
    mutable std::unordered_map<OpId, Group, OpIdHash> groups;
    mutable bool groups_stale = false;

    // Each accessor returns null for an unknown id, and map() and text() also return null for an
    // object of the other type.
    const Object* object(const ObjId& id) const {
        auto it = objects.find(id.op);
        return it == objects.end() ? nullptr : &it->second;
    }
    MapObject* map(const ObjId& id) {
        auto it = objects.find(id.op);
        return it == objects.end() ? nullptr : std::get_if<MapObject>(&it->second);
    }
    const MapObject* map(const ObjId& id) const {
        auto it = objects.find(id.op);
        return it == objects.end() ? nullptr : std::get_if<MapObject>(&it->second);
    }
    TextObject* text(const ObjId& id) {
        auto it = objects.find(id.op);
        return it == objects.end() ? nullptr : std::get_if<TextObject>(&it->second);
    }

    // The maps read together with map: every map live at the key that holds it, when it is one
    // of them; otherwise map alone; nothing when map is not a map. Walks up without recursion,
    // since nesting is unbounded.
    const Group& group(const OpId& map_id) const {
        if (groups_stale) {
            groups.clear();
            groups_stale = false;
        }
        auto found = groups.find(map_id);
        if (found == groups.end()) {
            // Collects this map and its ancestors through slots, stopping at the root (which has
            // no slot) or at the first parent whose group is cached.
            std::vector<OpId> chain{map_id};
            while (true) {
                auto slot = slots.find(chain.back());
                if (slot == slots.end() || groups.contains(slot->second.parent)) break;
                chain.push_back(slot->second.parent);
            }
            // Walks top-down, so groups.at finds each parent's group before its child is filled.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                Group members;
                if (const MapObject* self = map(ObjId{*it})) {
                    if (auto slot = slots.find(*it); slot != slots.end()) {
                        // Members are the maps referenced at this map's own key in any map of the
                        // parent's group. If replicas A and B each made "settings" in the root and
                        // both values survive there, either map's group is both maps.
                        for (const MapObject* parent : groups.at(slot->second.parent)) {
                            for (const MapEntry& e : parent->values(slot->second.key)) {
                                if (!holds_map(e.value)) continue;
                                if (const MapObject* m = map(std::get<ObjRef>(e.value).id)) members.push_back(m);
                            }
                        }
                    }
                    // A map that is no longer live at its key, because it was overwritten or
                    // deleted, reads alone.
                    if (std::find(members.begin(), members.end(), self) == members.end()) members.assign(1, self);
                }
                found = groups.insert_or_assign(*it, std::move(members)).first;
            }
        }
        // The reference points into the cache and stays valid until a later group() call finds the
        // cache stale and clears it.
        return found->second;
    }

    // The group of a map that has no relatives is the map alone, without a look at the cache.
    template <class Visit>
    void for_each_in_group(const ObjId& map_id, Visit&& visit) const {
        const MapObject* m = map(map_id);
        if (!m) return;
        // related() is set by join_family once the map's family has two or more maps.
        if (!m->related()) {
            visit(*m);
            return;
        }
        for (const MapObject* member : group(map_id.op)) visit(*member);
    }

    // The value read at key: the greatest op id among the live values of the group.
    const MapEntry* winner(const ObjId& map_id, std::string_view key) const {
        const MapEntry* best = nullptr;
        for_each_in_group(map_id, [&](const MapObject& m) {
            for (const MapEntry& e : m.values(key)) {
                if (!best || best->id < e.id) best = &e;
            }
        });
        return best;
    }

    // Every live value id at key across the group. Local overwrites use these as pred, so all
    // concurrent values are replaced, not just the one read.
    std::vector<OpId> live_ids(const ObjId& map_id, std::string_view key) const {
        std::vector<OpId> ids;
        for_each_in_group(map_id, [&](const MapObject& m) {
            for (const MapEntry& e : m.values(key)) ids.push_back(e.id);
        });
        return ids;
    }

    // Drops the values named in pred, wherever in the family they are, then adds the new value.
    void assign(const ObjId& obj, const std::string& key, const std::vector<OpId>& pred, std::optional<MapEntry> entry,
                Undo* undo) {
        // Builds the callback MapObject::assign calls for each value it removes. holder is
        // captured by value because the loop below changes it. A removed map value marks the
        // groups stale, and with undo the value is moved into taken along with the map that held
        // it.
        const auto dropped_from = [&](const OpId& holder) {
            return [&, holder](MapEntry& value) {
                if (holds_map(value.value)) groups_stale = true;
                if (undo) undo->taken.emplace_back(holder, std::move(value));
            };
        };
        // Adding a map reference changes group membership as well.
        if (entry && holds_map(entry->value)) groups_stale = true;
        MapObject* target = map(obj);
        const std::size_t dropped = target->assign(key, pred, std::move(entry), dropped_from(obj.op));
        // assign returns how many values it dropped. When all preds were found in the target, or
        // the target has no relatives, there is nothing left to look for.
        if (dropped == pred.size() || !target->related()) return;
        // Rarely elsewhere: in a map made at the same key on another replica.
        for (const OpId& relative : families[family_of.at(obj.op)]) {
            // Relatives only lose values; the new value goes into the target alone.
            if (relative != obj.op) map(ObjId{relative})->assign(key, pred, std::nullopt, dropped_from(relative));
        }
    }

    // family_of.at requires the parent to have a family already. Each map gets one when it is
    // made, and the root has family 0 from the start.
    void join_family(const OpId& map_id, const OpId& parent, const std::string& key) {
        const std::uint32_t parent_family = family_of.at(parent);
        auto [it, fresh] = family_index.try_emplace({parent_family, key}, static_cast<std::uint32_t>(families.size()));
        if (fresh) families.emplace_back();
        std::vector<OpId>& family = families[it->second];
        family.push_back(map_id);
        family_of.emplace(map_id, it->second);
        // When a family reaches two maps, the first is flagged as well. Each later joiner is
        // flagged by the next line.
        if (family.size() == 2) map(ObjId{family.front()})->set_related(true);
        if (family.size() >= 2) map(ObjId{map_id})->set_related(true);
    }

    // undo is non-null only for local edits. For MakeObject the object is created before assign
    // stores the reference to it.
    void apply_op(const Op& op, const OpId& id, Undo* undo) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, PutOp>) {
                    assign(o.obj, o.key, o.pred, MapEntry{id, o.value}, undo);
                } else if constexpr (std::is_same_v<T, MakeObjectOp>) {
                    if (o.type == ObjType::Map) {
                        objects.emplace(id, MapObject{});
                        join_family(id, o.obj.op, o.key);
                        // Only maps get a slot and a family; text objects get neither.
                        slots.emplace(id, Slot{o.obj.op, o.key});
                    } else {
                        objects.emplace(id, TextObject{});
                    }
                    assign(o.obj, o.key, o.pred, MapEntry{id, ObjRef{ObjId{id}, o.type}}, undo);
                } else if constexpr (std::is_same_v<T, DeleteOp>) {
                    assign(o.obj, o.key, o.pred, std::nullopt, undo);
                } else if constexpr (std::is_same_v<T, InsertOp>) {
                    // Callers make sure the text exists: check() for remote changes, and the
                    // Document editors for local edits.
                    text(o.obj)->insert(o.after, id, o.code_point);
                } else {
                    const bool hid = text(o.obj)->remove(o.elem);
                    if (undo) undo->text_removed = hid;
                }
                if constexpr (std::is_same_v<T, PutOp> || std::is_same_v<T, MakeObjectOp> ||
                              std::is_same_v<T, DeleteOp>) {
                    // Map ops record their key so undo_op knows where to take back and restore
                    // values.
                    if (undo) undo->key = o.key;
                }
            },
            op);
    }

    // Takes back one local edit; edits are taken back newest first.
    void undo_op(const Op& op, Undo& undo) {
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, InsertOp>) {
                    // The inserted element is erased outright, because its id leaves with the
                    // rolled-back edit.
                    text(o.obj)->erase(undo.id);
                } else if constexpr (std::is_same_v<T, RemoveOp>) {
                    // Restores the element only if this remove hid it, so an element that was
                    // already hidden stays hidden.
                    if (undo.text_removed) text(o.obj)->restore(o.elem);
                } else {
                    // Put and MakeObject added an entry at undo.key under undo.id; Delete added
                    // none.
                    if constexpr (!std::is_same_v<T, DeleteOp>) {
                        auto added = map(o.obj)->take(undo.key, undo.id);
                        if (added && holds_map(added->value)) groups_stale = true;
                    }
                    if constexpr (std::is_same_v<T, MakeObjectOp>) {
                        // Only maps have a family entry.
                        if (auto family = family_of.find(undo.id); family != family_of.end()) {
                            std::vector<OpId>& members = families[family->second];
                            members.pop_back();  // it joined last: later edits went first
                            if (members.size() == 1) map(ObjId{members.front()})->set_related(false);
                            family_of.erase(family);
                        }
                        // The object and its slot go away together, and the groups must be rebuilt
                        // without them.
                        objects.erase(undo.id);
                        slots.erase(undo.id);
                        groups_stale = true;
                    }
                    // Values that the op overwrote go back into the maps that held them.
                    for (auto& [holder, entry] : undo.taken) {
                        if (holds_map(entry.value)) groups_stale = true;
                        map(ObjId{holder})->add(undo.key, std::move(entry));
                    }
                }
            },
            op);
    }

    // The open change is capped at max_ops operations and at max_open_bytes, which is 3 MiB given
    // the decoder's 4 MiB.
    base::Status room_for(std::size_t ops, std::size_t bytes) const {
        if (open_ops.size() + ops > ChangeLimits::max_ops || open_bytes + bytes > max_open_bytes) {
            return base::fail("The edit is too large for one change; commit before editing further.");
        }
        // Keeps every new op id below max_counter, which decode_change refuses to exceed.
        if (max_op + ops >= ChangeLimits::max_counter) {
            return base::fail("The document has run out of operation ids.");
        }
        return {};
    }

    // The first open op fixes open_start. The Undo is made before apply_op so that apply_op can
    // fill it in, and max_op moves only after the op is applied.
    OpId add_local(Op op, std::size_t bytes) {
        if (open_ops.empty()) open_start = max_op + 1;
        const OpId id{max_op + 1, actor};
        Undo undo{id, {}, {}, false};
        apply_op(op, id, &undo);
        open_undo.push_back(std::move(undo));
        max_op = id.counter;
        ++op_count;
        open_ops.push_back(std::move(op));
        open_bytes += bytes;
        return id;
    }

    bool deps_known(const std::vector<ChangeHash>& deps) const {
        return std::all_of(deps.begin(), deps.end(), [this](const ChangeHash& d) { return known.contains(d); });
    }

    // An object is known when it is in the document or was made by an earlier op of the same
    // change.
    std::optional<ObjType> type_in_change(const ObjId& obj,
                                          const std::unordered_map<OpId, ObjType, OpIdHash>& created) const {
        if (const Object* o = object(obj)) return type_of(*o);
        auto it = created.find(obj.op);
        if (it == created.end()) return std::nullopt;
        return it->second;
    }

    // Why a change whose dependencies are all here cannot be applied, or nothing when it can.
    std::optional<std::string> check(const Change& c) const {
        if (c.ops.empty()) return "holds no operation";
        // seq counts from 1, and counter 0 is the null id.
        if (c.seq == 0 || c.start_op == 0) return "has a malformed header";
        // ops is not empty here, so size() - 1 cannot underflow. With start_op = 2^62, one op
        // passes and two fail.
        if (c.start_op + (c.ops.size() - 1) > ChangeLimits::max_counter) {
            return "holds an out-of-range operation counter";
        }
        auto progress = actors.find(c.actor);
        const ActorProgress before = progress == actors.end() ? ActorProgress{} : progress->second;
        // Each actor's changes must arrive in seq order, with no gaps.
        if (c.seq != before.seq + 1) return "is out of sequence for its actor";
        if (c.start_op <= before.max_op) return "reuses operation ids";
        // The number of heads after integration: the current heads plus this change, minus each
        // dep that is a head. With heads {A, B} and deps {A}, that is 2 + 1 - 1 = 2.
        std::size_t new_heads = heads.size() + 1;
        for (const ChangeHash& d : c.deps) {
            // known.at relies on the precondition that every dep is known.
            if (c.start_op <= known.at(d)) return "does not follow its dependencies";
            if (heads.contains(d)) --new_heads;
        }
        if (new_heads > ChangeLimits::max_deps) return "makes too many concurrent branches";

        std::unordered_map<OpId, ObjType, OpIdHash> created;
        std::unordered_map<OpId, OpId, OpIdHash> inserted;  // element -> its text
        // Checks ops in order, each with its own id, while recording the objects and text elements
        // made earlier in the change.
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            const OpId id{c.start_op + i, c.actor};
            std::optional<std::string> problem = std::visit(
                [&](const auto& o) -> std::optional<std::string> {
                    using T = std::decay_t<decltype(o)>;
                    const auto type = type_in_change(o.obj, created);
                    if (!type) return "refers to an unknown object";
                    const auto has_element = [&](const OpId& elem) {
                        // An element must have been made before this op, so its counter must be
                        // lower. An element inserted in this change must also belong to the same
                        // text.
                        if (elem.counter >= id.counter) return false;
                        auto it = inserted.find(elem);
                        if (it != inserted.end()) return it->second == o.obj.op;
                        const Object* target = object(o.obj);
                        // std::get is reached only after the type was found to be Text.
                        return target && std::get<TextObject>(*target).contains(elem);
                    };
                    if constexpr (std::is_same_v<T, InsertOp> || std::is_same_v<T, RemoveOp>) {
                        if (*type != ObjType::Text) return "edits a map as text";
                        if constexpr (std::is_same_v<T, InsertOp>) {
                            if (!o.after.is_null() && !has_element(o.after)) return "refers to an unknown text element";
                            inserted.emplace(id, o.obj.op);
                        } else if (!has_element(o.elem)) {
                            return "refers to an unknown text element";
                        }
                    } else {
                        if (*type != ObjType::Map) return "edits a text as a map";
                        for (const OpId& p : o.pred) {
                            // A pred may name only earlier ops.
                            if (p.counter >= id.counter) return "overwrites a later operation";
                        }
                        if constexpr (std::is_same_v<T, MakeObjectOp>) created.emplace(id, o.type);
                    }
                    return std::nullopt;
                },
                c.ops[i]);
            if (problem) return problem;
        }
        return std::nullopt;
    }

    // Its deps stop being heads and the change becomes one. Its last op becomes the actor's
    // progress and the value stored in known.
    void integrate(const ChangeHash& hash, Bytes bytes, const Change& c) {
        for (std::size_t i = 0; i < c.ops.size(); ++i) apply_op(c.ops[i], OpId{c.start_op + i, c.actor}, nullptr);
        const std::uint64_t last = c.start_op + c.ops.size() - 1;
        max_op = std::max(max_op, last);
        op_count += c.ops.size();
        actors[c.actor] = ActorProgress{c.seq, last};
        known.emplace(hash, last);
        for (const ChangeHash& d : c.deps) heads.erase(d);
        heads.insert(hash);
        log.push_back(EncodedChange{hash, std::move(bytes)});
    }

    // Applies waiting changes whose dependencies have arrived, until none is left to release.
    void release_waiting(ApplyReport& report) {
        // Passes repeat because releasing one change can make another one ready, possibly one
        // earlier in the list.
        bool progress = true;
        while (progress) {
            progress = false;
            for (std::size_t i = 0; i < waiting.size();) {
                if (!deps_known(waiting[i].deps)) {
                    ++i;
                    continue;
                }
                Waiting w = std::move(waiting[i]);
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
                waiting_bytes -= w.bytes.size();
                // A change that fails to decode or check is counted as dropped. One that became
                // known in the meantime is removed without being counted.
                auto change = decode_change(w.bytes);
                if (change.ok() && !known.contains(w.hash) && !check(*change)) {
                    integrate(w.hash, std::move(w.bytes), *change);
                    ++report.applied;
                    progress = true;
                } else if (!known.contains(w.hash)) {
                    ++report.dropped;
                }
            }
        }
        report.waiting = waiting.size();
    }
};

Document::Document(ActorId actor) : state_(std::make_unique<State>()) {
    state_->actor = actor;
    // The root map lives at the null OpId.
    state_->objects.emplace(OpId{}, MapObject{});
}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const {
    return state_->actor;
}

std::optional<Value> Document::get(ObjId map, std::string_view key) const {
    // Reads the winner across the map's whole group.
    const MapEntry* e = state_->winner(map, key);
    if (!e) return std::nullopt;
    return e->value;
}

std::vector<std::string> Document::keys(ObjId map) const {
    const MapObject* m = state_->map(map);
    if (!m) return {};
    // A map without relatives returns its own key order; a group returns the sorted union of its
    // members' keys.
    if (!m->related()) return m->keys();
    std::vector<std::string> all;
    state_->for_each_in_group(map, [&all](const MapObject& member) {
        std::vector<std::string> some = member.keys();
        all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    });
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

std::optional<ObjType> Document::object_type(ObjId obj) const {
    const Object* o = state_->object(obj);
    if (!o) return std::nullopt;
    return type_of(*o);
}

std::optional<std::string> Document::text(ObjId text) const {
    const TextObject* t = state_->text(text);
    if (!t) return std::nullopt;
    return t->to_string();
}

namespace {

base::Status check_key(std::string_view key) {
    if (key.size() > ChangeLimits::max_string_bytes || !base::valid_utf8(key)) {
        return base::fail("A document key must be UTF-8 text of at most 1 MiB.");
    }
    return {};
}

base::Status check_pred(const std::vector<OpId>& pred) {
    if (pred.size() > ChangeLimits::max_pred) {
        return base::fail("The document key holds too many concurrent values to overwrite.");
    }
    return {};
}

}  // namespace

base::Status Document::put(ObjId map, std::string_view key, ScalarValue value) {
    // The checks all run before add_local, so a failed put leaves nothing open.
    if (!state_->map(map)) return base::fail("The document object is not a map.");
    if (auto s = check_key(key); !s) return s;
    if (const auto* str = std::get_if<std::string>(&value)) {
        if (str->size() > ChangeLimits::max_string_bytes || !base::valid_utf8(*str)) {
            return base::fail("A document string must be UTF-8 text of at most 1 MiB.");
        }
    }
    // The pred takes every live value in the group, not only the winner.
    std::vector<OpId> pred = state_->live_ids(map, key);
    if (auto s = check_pred(pred); !s) return s;
    const std::size_t bytes = map_op_bytes(key, scalar_bytes(value), pred.size());
    if (auto s = state_->room_for(1, bytes); !s) return s;
    state_->add_local(PutOp{map, std::string(key), std::move(pred), std::move(value)}, bytes);
    return {};
}

base::Result<ObjId> Document::put_object(ObjId map, std::string_view key, ObjType type) {
    if (!state_->map(map)) return base::fail("The document object is not a map.");
    if (auto s = check_key(key); !s) return std::move(s).take_error();
    std::vector<OpId> pred = state_->live_ids(map, key);
    if (auto s = check_pred(pred); !s) return std::move(s).take_error();
    const std::size_t bytes = map_op_bytes(key, 0, pred.size());
    if (auto s = state_->room_for(1, bytes); !s) return std::move(s).take_error();
    // The new object's id is the id of the op that made it.
    return ObjId{state_->add_local(MakeObjectOp{map, std::string(key), std::move(pred), type}, bytes)};
}

base::Status Document::delete_key(ObjId map, std::string_view key) {
    if (!state_->map(map)) return base::fail("The document object is not a map.");
    std::vector<OpId> pred = state_->live_ids(map, key);
    // Deleting a key with no live value writes nothing and succeeds.
    if (pred.empty()) return {};
    if (auto s = check_pred(pred); !s) return s;
    const std::size_t bytes = map_op_bytes(key, 0, pred.size());
    if (auto s = state_->room_for(1, bytes); !s) return s;
    state_->add_local(DeleteOp{map, std::string(key), std::move(pred)}, bytes);
    return {};
}

base::Status Document::splice_text(ObjId text, std::size_t index, std::size_t remove, std::string_view insert) {
    TextObject* t = state_->text(text);
    if (!t) return base::fail("The document object is not a text.");
    const auto inserted = base::decode_utf8(insert);
    if (!inserted) return base::fail("Text inserted into a document must be UTF-8.");
    // remove is compared against length - index, so index + remove cannot overflow.
    if (index > t->length() || remove > t->length() - index) {
        return base::fail("The text range is outside the text.");
    }
    // Each op is counted as 48 bytes. Replacing 2 characters with "héllo" is 2 + 5 = 7 ops, or 336
    // bytes.
    constexpr std::size_t per_op = 48;
    const std::size_t ops = remove + inserted->size();
    if (auto s = state_->room_for(ops, ops * per_op); !s) return s;

    // The visible ids are read once, before any remove, so the indices refer to the text as it
    // was.
    const std::vector<OpId> visible = t->visible_ids();
    for (std::size_t k = index; k < index + remove; ++k) state_->add_local(RemoveOp{text, visible[k]}, per_op);
    OpId after = index > 0 ? visible[index - 1] : OpId{};
    // Each code point goes after the one before it, so the insert reads in order; index 0 starts
    // after the null id, at the start of the text.
    for (char32_t c : *inserted) after = state_->add_local(InsertOp{text, after, c}, per_op);
    return {};
}

bool Document::has_uncommitted() const {
    return !state_->open_ops.empty();
}

std::optional<EncodedChange> Document::commit() {
    auto committed = commit([](const EncodedChange&) { return base::Status{}; });
    // The persist callback always succeeds, so value() holds a result.
    return std::move(committed).value();
}

base::Result<std::optional<EncodedChange>> Document::commit(
    const std::function<base::Status(const EncodedChange&)>& persist) {
    State& s = *state_;
    // With nothing open, the result is an empty optional, not an error.
    if (s.open_ops.empty()) return std::optional<EncodedChange>{};
    Change change;
    change.actor = s.actor;
    auto progress = s.actors.find(s.actor);
    // seq continues after the actor's last change, whether that change was committed here or
    // integrated.
    change.seq = (progress == s.actors.end() ? 0 : progress->second.seq) + 1;
    change.start_op = s.open_start;
    // Every current head becomes a dep, since the open edits were made on top of all of them.
    change.deps.assign(s.heads.begin(), s.heads.end());
    change.ops = std::move(s.open_ops);
    s.open_ops.clear();

    Bytes bytes = encode_change(change);
    base::invariant(bytes.size() <= ChangeLimits::max_encoded_bytes, "a committed change fits the decoder's limits");
    EncodedChange encoded{hash_bytes(bytes), std::move(bytes)};
    // On failure the ops are put back and rolled back, so the document returns to where it was
    // before the edits and the error is returned.
    if (auto persisted = persist(encoded); !persisted) {
        s.open_ops = std::move(change.ops);
        rollback();
        return std::move(persisted).take_error();
    }
    s.open_undo.clear();
    s.open_bytes = 0;
    // s.max_op is the counter of the change's last op.
    s.actors[s.actor] = ActorProgress{change.seq, s.max_op};
    s.known.emplace(encoded.hash, s.max_op);
    s.heads.clear();
    s.heads.insert(encoded.hash);
    s.log.push_back(encoded);
    return std::optional<EncodedChange>(std::move(encoded));
}

void Document::rollback() {
    State& s = *state_;
    if (s.open_ops.empty()) return;
    // Undoes newest first, as undo_op requires.
    for (std::size_t i = s.open_ops.size(); i-- > 0;) s.undo_op(s.open_ops[i], s.open_undo[i]);
    s.op_count -= s.open_ops.size();
    // Ids from open_start on are free again for the next edit.
    s.max_op = s.open_start - 1;
    s.open_ops.clear();
    s.open_undo.clear();
    s.open_bytes = 0;
}

std::vector<ChangeHash> Document::heads() const {
    return {state_->heads.begin(), state_->heads.end()};
}
std::uint64_t Document::operation_count() const {
    return state_->op_count;
}
const std::vector<EncodedChange>& Document::changes() const {
    return state_->log;
}
bool Document::has_change(const ChangeHash& hash) const {
    return state_->known.contains(hash);
}
std::size_t Document::waiting_count() const {
    return state_->waiting.size();
}

base::Result<ApplyReport> Document::apply_change(ByteView encoded) {
    State& s = *state_;
    if (!s.open_ops.empty()) {
        return base::fail("Commit the open edits before applying changes from elsewhere.");
    }
    ApplyReport report;
    // report.waiting starts at the current count, so an early return still reports it.
    report.waiting = s.waiting.size();
    if (encoded.size() > ChangeLimits::max_encoded_bytes) {
        return base::fail("document change exceeds a size limit.");
    }
    // The hash covers the exact bytes. A change already known or already waiting returns an empty
    // report, not an error.
    const ChangeHash hash = hash_bytes(encoded);
    const bool waits =
        std::any_of(s.waiting.begin(), s.waiting.end(), [&](const Waiting& w) { return w.hash == hash; });
    if (s.known.contains(hash) || waits) return report;

    auto change = decode_change(encoded);
    if (!change) return std::move(change).take_error();
    if (!s.deps_known(change->deps)) {
        // Waiting changes are limited both in count and in total bytes.
        if (s.waiting.size() >= max_waiting || s.waiting_bytes + encoded.size() > max_waiting_bytes) {
            return base::fail("Too many document changes are waiting for changes they build on.");
        }
        s.waiting.push_back(Waiting{hash, Bytes(encoded.begin(), encoded.end()), std::move(change->deps)});
        s.waiting_bytes += encoded.size();
        report.waiting = s.waiting.size();
        return report;
    }
    // A change that fails check is refused outright and does not wait.
    if (auto problem = s.check(*change)) return base::fail("document change " + *problem + ".");
    s.integrate(hash, Bytes(encoded.begin(), encoded.end()), *change);
    report.applied = 1;
    // Integrating this change may release waiting ones; report adds their counts.
    s.release_waiting(report);
    return report;
}

}  // namespace host
