#pragma once
// The list's row nodes, kept from one accessibility tree to the next. A row is made again only
// when its profile, its selection, its connection, its bounds or the live-session gate changed;
// every other row is the same node, shared by both trees, so a frame in which a few rows change
// costs a reference per row instead of four nodes made afresh. Rows are kept per profile, not
// per place in the list, so a reorder moves nothing, and an edit the profile list reports as
// one profile replaced looks at that profile alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/list/list_view.h"
#include "app/profile_list.h"
#include "host/ui/access/access_node.h"

namespace remote {

inline constexpr std::string_view kRowNodePrefix = "remote.connection:";

class ListAccessRows {
public:
    // Appends the rows of `content.order` to `list`; `content.profiles` are `profiles`' items.
    // `layout` gives the bounds when the list was drawn.
    void add_to(host::AccessNode& list, const ListContent& content, const ProfileList& profiles,
                const ListLayout* layout, const ListScroll& scroll);

private:
    struct Row {
        ConnectionProfile profile;  // as the node shows it
        bool selected = false;
        bool connected = false;
        std::optional<host::Rect> bounds;
        host::AccessChildren::Shared node;  // none until made
    };
    // Brings the rows up to `profiles`: a row whose profile changed, or every row when the
    // live-session gate changed, is left to be made again.
    void follow(const ProfileList& profiles, LiveSessionGate live_sessions);
    // Matches rows to profiles by identifier, after the list changed in ways it did not report.
    void rematch(const std::vector<ConnectionProfile>& profiles);
    // The index of the profile `id`, if any.
    std::optional<std::size_t> index_of(const std::optional<ConnectionId>& id) const;

    std::vector<Row> rows_;                                // one per profile, in the profiles' order
    std::unordered_map<ConnectionId, std::size_t> by_id_;  // rows_ by profile, the first of a repeated one
    std::optional<std::uint64_t> profiles_revision_;
    LiveSessionGate live_sessions_ = LiveSessionGate::Closed;
    std::optional<ListLayout> layout_;
};

}  // namespace remote
