#pragma once
// The list screen's accessibility nodes and the controls their identifiers name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/list/list_access_rows.h"
#include "app/list/list_view.h"
#include "host/ui/access/access_node.h"

namespace remote {

inline constexpr std::string_view kSearchNodeId = "remote.field:search";
inline constexpr std::string_view kImportNodeId = "remote.connection.import";
inline constexpr std::string_view kSyncLineNodeId = "remote.list.sync";

// Appends the import button, the search field and the list with its rows to `parent`. `layout` and `scroll` give
// the rows' bounds when the list has been drawn; `rows` keeps the row nodes for the next tree.
void add_list_access_nodes(host::AccessNode& parent, const ListContent& content, const std::string& search_text,
                           bool search_focused, const ListLayout* layout, const ListScroll& scroll,
                           ListAccessRows& rows, const ProfileList& profiles);

// A row control named by an identifier "remote.connection:{id}:{part}".
enum class RowPart { Select, Favorite, Edit, Connect };
struct RowControl {
    ConnectionId id;
    RowPart part = RowPart::Select;
};
std::optional<RowControl> parse_row_control(std::string_view node_id);

}  // namespace remote
