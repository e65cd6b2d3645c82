#include "host/document/objects.h"

#include <algorithm>

#include "host/document/utf8.h"

namespace host {

const MapEntry* MapObject::winner(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.empty()) return nullptr;
    return &*std::max_element(it->second.begin(), it->second.end(),
                              [](const MapEntry& a, const MapEntry& b) { return a.id < b.id; });
}

std::vector<OpId> MapObject::live_ids(std::string_view key) const {
    std::vector<OpId> ids;
    auto it = entries_.find(key);
    if (it == entries_.end()) return ids;
    for (const MapEntry& e : it->second) ids.push_back(e.id);
    return ids;
}

void MapObject::assign(const std::string& key, const std::vector<OpId>& pred,
                       std::optional<MapEntry> entry) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (!entry) return;
        it = entries_.emplace(key, std::vector<MapEntry>{}).first;
    }
    auto& values = it->second;
    std::erase_if(values, [&pred](const MapEntry& e) {
        return std::find(pred.begin(), pred.end(), e.id) != pred.end();
    });
    if (entry) values.push_back(std::move(*entry));
    if (values.empty()) entries_.erase(it);
}

std::vector<std::string> MapObject::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [key, values] : entries_) out.push_back(key);
    return out;
}

std::optional<std::size_t> TextObject::find(const OpId& id) const {
    const std::size_t n = elements_.size();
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
    if (!after.is_null()) pos = *find(after) + 1;
    while (pos < elements_.size() && elements_[pos].id > id) ++pos;
    elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(pos), Element{id, code_point, false});
    hint_ = pos;
    ++visible_;
}

void TextObject::remove(const OpId& elem) {
    Element& e = elements_[*find(elem)];
    if (!e.removed) {
        e.removed = true;
        --visible_;
    }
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
        if (!e.removed) append_utf8(out, e.code_point);
    }
    return out;
}

}  // namespace host
