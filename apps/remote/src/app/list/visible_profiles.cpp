/*
 * Filters saved profiles by the search text and orders them: favourites first, then lower-cased
 * name, ties by list position. visible_profile_indexes does the filtering and sorting, and
 * visible_profiles copies the profiles in that order. reorder_changed_profiles patches an existing
 * order instead of re-sorting. It uses the same comparison plus the index as a final tie-break, so
 * the `order` it receives must already be sorted that way, as visible_profile_indexes leaves it
 * for the same search text.
 */
#include "app/list/visible_profiles.h"

#include <algorithm>
#include <string>

#include "doc/unicode_text.h"

namespace remote {
namespace {

// `lower_name` is the profile's name lower-cased; `query` is lower-cased and trimmed.
bool matches(const ConnectionProfile& p, const std::string& lower_name, const std::string& query) {
    // An empty query matches everything; otherwise it is a substring test on each lower-cased
    // field, with the kind compared through its document_value text.
    return query.empty() || lower_name.find(query) != std::string::npos ||
           to_lower_case(p.host).find(query) != std::string::npos ||
           to_lower_case(p.user).find(query) != std::string::npos ||
           to_lower_case(p.group).find(query) != std::string::npos ||
           to_lower_case(document_value(p.kind)).find(query) != std::string::npos;
}

std::string query_of(std::string_view search_text) {
    return to_lower_case(trim_white_space(search_text));
}

}  // namespace

std::vector<std::size_t> visible_profile_indexes(const std::vector<ConnectionProfile>& profiles,
                                                 std::string_view search_text) {
    const std::string query = query_of(search_text);
    struct Row {
        std::size_t index;
        std::string name;
    };
    std::vector<Row> rows;
    rows.reserve(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        std::string name = to_lower_case(profiles[i].name);
        // The lower-cased name is kept in the row, so the sort compares it without lower-casing
        // again on every comparison.
        if (matches(profiles[i], name, query)) rows.push_back({i, std::move(name)});
    }
    // std::string compares bytes as unsigned characters, a prefix first.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const bool fa = profiles[a.index].favorite;
        const bool fb = profiles[b.index].favorite;
        // Returns true when only `a` is a favourite, which puts favourites first. Rows were pushed
        // in index order, so the stable sort leaves equal names in list order.
        if (fa != fb) return fa;
        return a.name < b.name;
    });
    std::vector<std::size_t> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(row.index);
    return out;
}

void reorder_changed_profiles(std::vector<std::size_t>& order, const std::vector<ConnectionProfile>& profiles,
                              std::string_view search_text, std::span<const std::size_t> changed) {
    // Every changed index is removed before any is reinserted, so each binary search below runs
    // over entries that are already in their correct sorted places.
    for (const std::size_t index : changed) std::erase(order, index);
    const std::string query = query_of(search_text);
    for (std::size_t n = 0; n < changed.size(); ++n) {
        const std::size_t index = changed[n];
        // A profile changed twice goes back once.
        if (std::find(changed.begin(), changed.begin() + static_cast<std::ptrdiff_t>(n), index) !=
            changed.begin() + static_cast<std::ptrdiff_t>(n))
            continue;
        const ConnectionProfile& p = profiles[index];
        const std::string name = to_lower_case(p.name);
        if (!matches(p, name, query)) continue;
        // The sort above with its ties in list order: favourites, then name, then index.
        const auto after = std::partition_point(order.begin(), order.end(), [&](std::size_t other) {
            const ConnectionProfile& o = profiles[other];
            if (o.favorite != p.favorite) return o.favorite;
            const std::string other_name = to_lower_case(o.name);
            if (other_name != name) return other_name < name;
            return other < index;
        });
        order.insert(after, index);
    }
}

std::vector<ConnectionProfile> visible_profiles(const std::vector<ConnectionProfile>& profiles,
                                                std::string_view search_text) {
    std::vector<ConnectionProfile> out;
    for (std::size_t i : visible_profile_indexes(profiles, search_text)) out.push_back(profiles[i]);
    return out;
}

}  // namespace remote
