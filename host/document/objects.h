#pragma once
// The replicated objects inside a document. Internal to the document library.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/document/value.h"

namespace host {

struct MapEntry {
    OpId id;
    Value value;
};

// One map as stored: each key keeps every value not yet overwritten. Maps created concurrently
// at one key are read together by the document, so the choice of the value read is the
// document's, not this object's.
class MapObject {
public:
    // The values at key; empty when there are none.
    const std::vector<MapEntry>& values(std::string_view key) const;
    // Removes the value with this id from key and returns it, if it was there.
    std::optional<MapEntry> take(std::string_view key, const OpId& id);
    void add(const std::string& key, MapEntry entry);
    // Drops the values of key named in pred, handing each to dropped first, then adds entry if
    // there is one. How many it dropped.
    template <class Dropped>
    std::size_t assign(const std::string& key, const std::vector<OpId>& pred, std::optional<MapEntry> entry,
                       Dropped&& dropped);
    std::vector<std::string> keys() const;
    // Whether other maps were made at the key that holds this one (in any replica), so that
    // reads may have to look at them too.
    bool related() const { return related_; }
    void set_related(bool related) { related_ = related; }

private:
    std::map<std::string, std::vector<MapEntry>, std::less<>> entries_;
    bool related_ = false;
};

template <class Dropped>
std::size_t MapObject::assign(const std::string& key, const std::vector<OpId>& pred, std::optional<MapEntry> entry,
                              Dropped&& dropped) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (!entry) return 0;
        it = entries_.emplace(key, std::vector<MapEntry>{}).first;
    }
    auto& values = it->second;
    std::size_t count = 0;
    for (std::size_t k = values.size(); k-- > 0;) {
        if (std::find(pred.begin(), pred.end(), values[k].id) == pred.end()) continue;
        dropped(values[k]);
        values.erase(values.begin() + static_cast<std::ptrdiff_t>(k));
        ++count;
    }
    if (entry) values.push_back(std::move(*entry));
    if (values.empty()) entries_.erase(it);
    return count;
}

// A replicated sequence: removed elements stay as tombstones so that later inserts can still
// be placed after them. An element inserted after a given one goes before any sibling with a
// smaller id, which makes concurrent inserts interleave the same way everywhere.
class TextObject {
public:
    bool contains(const OpId& elem) const { return find(elem).has_value(); }
    void insert(const OpId& after, const OpId& id, char32_t code_point);
    // True when the element was visible until now.
    bool remove(const OpId& elem);
    // Undoing a local edit: takes an inserted element out for good, or shows a removed one again.
    void erase(const OpId& elem);
    void restore(const OpId& elem);
    std::vector<OpId> visible_ids() const;
    std::size_t length() const { return visible_; }
    std::string to_string() const;

private:
    struct Element {
        OpId id;
        char32_t code_point = 0;
        bool removed = false;
    };
    std::optional<std::size_t> find(const OpId& id) const;

    std::vector<Element> elements_;
    std::size_t visible_ = 0;
    mutable std::size_t hint_ = 0;  // where the last lookup hit; typing inserts after it
};

using Object = std::variant<MapObject, TextObject>;

inline ObjType type_of(const Object& o) {
    return std::holds_alternative<MapObject>(o) ? ObjType::Map : ObjType::Text;
}

}  // namespace host
