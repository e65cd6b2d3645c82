/*
 * Filters saved profiles by a search text and orders them for display. Each kept profile becomes a
 * row holding a pointer back to it and its lower-cased name, the rows are sorted, and copies of
 * the profiles are returned in that order.
 */
#include "app/visible_profiles.h"

#include <algorithm>

#include "doc/unicode_text.h"

namespace remote {

std::vector<ConnectionProfile> visible_profiles(const std::vector<ConnectionProfile>& profiles,
                                                std::string_view search_text) {
    const std::string query = to_lower_case(trim_white_space(search_text));
    struct Row {
        const ConnectionProfile* profile;
        std::string name;
    };
    std::vector<Row> rows;
    for (const ConnectionProfile& p : profiles) {
        std::string name = to_lower_case(p.name);
        // An empty or all-blank query keeps every profile. Otherwise the query must appear inside
        // the name, host, user, group or kind text, so "ssh" keeps every SSH profile.
        if (!query.empty()) {
            const bool matches = name.find(query) != std::string::npos ||
                                 to_lower_case(p.host).find(query) != std::string::npos ||
                                 to_lower_case(p.user).find(query) != std::string::npos ||
                                 to_lower_case(p.group).find(query) != std::string::npos ||
                                 to_lower_case(document_value(p.kind)).find(query) != std::string::npos;
            if (!matches) continue;
        }
        rows.push_back({&p, std::move(name)});
    }
    // std::string compares bytes as unsigned characters, a prefix first.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        // Favorites come first, then names in ascending lower-cased order; the stable sort keeps
        // document order for equal names.
        if (a.profile->favorite != b.profile->favorite) return a.profile->favorite;
        return a.name < b.name;
    });
    std::vector<ConnectionProfile> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(*row.profile);
    return out;
}

}  // namespace remote
