#include "app/list/visible_profiles.h"

#include <algorithm>
#include <string>

#include "doc/unicode_text.h"

namespace remote {

std::vector<std::size_t> visible_profile_indexes(const std::vector<ConnectionProfile>& profiles,
                                                 std::string_view search_text) {
    const std::string query = to_lower_case(trim_white_space(search_text));
    struct Row {
        std::size_t index;
        std::string name;
    };
    std::vector<Row> rows;
    rows.reserve(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const ConnectionProfile& p = profiles[i];
        std::string name = to_lower_case(p.name);
        if (!query.empty()) {
            const bool matches = name.find(query) != std::string::npos ||
                                 to_lower_case(p.host).find(query) != std::string::npos ||
                                 to_lower_case(p.user).find(query) != std::string::npos ||
                                 to_lower_case(p.group).find(query) != std::string::npos ||
                                 to_lower_case(document_value(p.kind)).find(query) != std::string::npos;
            if (!matches) continue;
        }
        rows.push_back({i, std::move(name)});
    }
    // std::string compares bytes as unsigned characters, a prefix first.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const bool fa = profiles[a.index].favorite;
        const bool fb = profiles[b.index].favorite;
        if (fa != fb) return fa;
        return a.name < b.name;
    });
    std::vector<std::size_t> out;
    out.reserve(rows.size());
    for (const Row& row : rows) out.push_back(row.index);
    return out;
}

std::vector<ConnectionProfile> visible_profiles(const std::vector<ConnectionProfile>& profiles,
                                                std::string_view search_text) {
    std::vector<ConnectionProfile> out;
    for (std::size_t i : visible_profile_indexes(profiles, search_text)) out.push_back(profiles[i]);
    return out;
}

}  // namespace remote
