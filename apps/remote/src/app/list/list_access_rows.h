#pragma once
// The list's row nodes, kept from one accessibility tree to the next. A row is made again only
// when its profile, its selection, its connection, its bounds or the live-session gate changed;
// every other row is the same node, shared by both trees, so a frame in which a few rows change
// costs a reference per row instead of four nodes made afresh.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/list/list_view.h"
#include "host/ui/access/access_node.h"

namespace remote {

inline constexpr std::string_view kRowNodePrefix = "remote.connection:";

class ListAccessRows {
public:
    // Appends the rows of `content.order` to `list`. `profiles_revision` says whether the
    // profiles may differ from the last call; `layout` gives the bounds when the list was drawn.
    void add_to(host::AccessNode& list, const ListContent& content, std::uint64_t profiles_revision,
                const ListLayout* layout, const ListScroll& scroll);

private:
    struct Row {
        ConnectionProfile profile;
        bool selected = false;
        bool connected = false;
        std::optional<host::Rect> bounds;
        host::AccessChildren::Shared node;  // none until made
    };
    // Moves the kept rows to their places in `content.order`; a row whose profile changed, or
    // every row when the live-session gate changed, is left to be made again.
    void realign(const ListContent& content, std::uint64_t profiles_revision, LiveSessionGate live_sessions);
    // The row of the profile `id`, if shown.
    std::optional<std::size_t> position(const std::optional<ConnectionId>& id) const;

    std::vector<Row> rows_;  // in the order of the last call
    std::vector<std::size_t> order_;
    std::unordered_map<ConnectionId, std::size_t> index_;  // rows_ by profile
    std::optional<std::uint64_t> profiles_revision_;
    LiveSessionGate live_sessions_ = LiveSessionGate::Closed;
    std::optional<ListLayout> layout_;
};

}  // namespace remote
