#pragma once
// The replicated objects inside a document. Internal to the document library.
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

// Each key keeps every value not yet overwritten; concurrent puts leave several, and the one
// with the greatest op id is read, so every replica reads the same.
class MapObject {
public:
    const MapEntry* winner(std::string_view key) const;
    std::vector<OpId> live_ids(std::string_view key) const;
    // Drops the values named in pred, then adds entry if there is one.
    void assign(const std::string& key, const std::vector<OpId>& pred, std::optional<MapEntry> entry);
    std::vector<std::string> keys() const;

private:
    std::map<std::string, std::vector<MapEntry>, std::less<>> entries_;
};

// A replicated sequence: removed elements stay as tombstones so that later inserts can still
// be placed after them. An element inserted after a given one goes before any sibling with a
// smaller id, which makes concurrent inserts interleave the same way everywhere.
class TextObject {
public:
    bool contains(const OpId& elem) const { return find(elem).has_value(); }
    void insert(const OpId& after, const OpId& id, char32_t code_point);
    void remove(const OpId& elem);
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
