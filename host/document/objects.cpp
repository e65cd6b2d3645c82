/*
 * Storage operations for the two replicated object kinds: a map whose keys each hold a list of
 * live entries, and a text kept as a vector of elements where removal only sets a tombstone flag.
 * A map key exists only while it holds at least one entry. Text lookups go through find, which
 * caches its last hit in hint_ so that consecutive edits at one spot skip the full scan.
 */
#include "host/document/objects.h"

#include <algorithm>

#include "platform/base/utf8.h"

namespace host {

const std::vector<MapEntry>& MapObject::values(std::string_view key) const {
    // A static empty vector keeps the returned reference valid when the key is missing.
    static const std::vector<MapEntry> none;
    auto it = entries_.find(key);
    return it == entries_.end() ? none : it->second;
}

std::optional<MapEntry> MapObject::take(std::string_view key, const OpId& id) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    auto& values = it->second;
    auto found = std::find_if(values.begin(), values.end(), [&id](const MapEntry& e) { return e.id == id; });
    if (found == values.end()) return std::nullopt;
    MapEntry taken = std::move(*found);
    values.erase(found);
    // Dropping the emptied key keeps keys() from listing a key with no value.
    if (values.empty()) entries_.erase(it);
    return taken;
}

void MapObject::add(const std::string& key, MapEntry entry) {
    auto it = entries_.find(key);
    if (it == entries_.end()) it = entries_.emplace(key, std::vector<MapEntry>{}).first;
    it->second.push_back(std::move(entry));
}

std::vector<std::string> MapObject::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [key, values] : entries_) out.push_back(key);
    return out;
}

std::optional<std::size_t> TextObject::find(const OpId& id) const {
    const std::size_t n = elements_.size();
    // Checks the last hit and the slot after it first; the backward scan runs only when neither
    // matches.
    for (std::size_t k : {hint_, hint_ + 1}) {
        if (k < n && elements_[k].id == id) return hint_ = k;
    }
    for (std::size_t k = n; k-- > 0;) {
        if (elements_[k].id == id) return hint_ = k;
    }
    return std::nullopt;
}

void TextObject::insert(const OpId& after, const OpId& id, char32_t code_point) {
    std::size_t pos = 0;
    // after must already be in the text, and the null id means the start. Elements with a larger
    // id are then skipped: inserting counter 5 where counters 9, 7, 3 follow lands it between 7
    // and 3.
    if (!after.is_null()) pos = *find(after) + 1;
    while (pos < elements_.size() && elements_[pos].id > id) ++pos;
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(pos), Element{id, code_point, false});
    hint_ = pos;
    ++visible_;
}

bool TextObject::remove(const OpId& elem) {
    Element& e = elements_[*find(elem)];
    if (e.removed) return false;
    e.removed = true;
    --visible_;
    return true;
}

void TextObject::erase(const OpId& elem) {
    const std::size_t at = *find(elem);
    if (!elements_[at].removed) --visible_;
    elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(at));
    // Indices after the erased slot shift down, so the cached hint is reset.
    hint_ = 0;
}

void TextObject::restore(const OpId& elem) {
    Element& e = elements_[*find(elem)];
    if (!e.removed) return;
    e.removed = false;
    ++visible_;
}

std::vector<OpId> TextObject::visible_ids() const {
    std::vector<OpId> ids;
    ids.reserve(visible_);
    for (const Element& e : elements_) {
        if (!e.removed) ids.push_back(e.id);
    }
    return ids;
}

std::string TextObject::to_string() const {
    std::string out;
    for (const Element& e : elements_) {
        if (!e.removed) base::append_utf8(out, e.code_point);
    }
    return out;
}

}  // namespace host
