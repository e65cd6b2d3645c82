#pragma once
// Which saved profiles the list shows, and in which order.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "doc/profile.h"

namespace remote {

// Profiles whose name, host, user, group or kind contains the trimmed, lower-cased search
// text (every profile for an empty one); favourites first, then by lower-cased name byte by
// byte, ties in list order.
std::vector<ConnectionProfile> visible_profiles(const std::vector<ConnectionProfile>& profiles,
                                                std::string_view search_text);

// The same order as indexes into `profiles`.
std::vector<std::size_t> visible_profile_indexes(const std::vector<ConnectionProfile>& profiles,
                                                 std::string_view search_text);

// Brings `order`, made by visible_profile_indexes for `search_text`, up to date after the
// profiles at `changed` were replaced in place: each leaves the order and, if it still matches,
// goes back where it now sorts, so an edit costs a search instead of a sort.
void reorder_changed_profiles(std::vector<std::size_t>& order, const std::vector<ConnectionProfile>& profiles,
                              std::string_view search_text, std::span<const std::size_t> changed);

}  // namespace remote
