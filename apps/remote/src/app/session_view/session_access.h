#pragma once
// The session view's accessibility nodes, grouped under "Remote session", and the control each
// actionable node stands for.
#include <optional>
#include <string_view>

#include "app/session_view/session_view.h"
#include "host/ui/access/access_node.h"

namespace remote {

// Bounds come from `frame`, the layout of the last paint.
host::AccessNode session_access_tree(const SessionViewInput& input, const SessionViewFrame& frame);

// The control behind node `node_id` of the tree built from `input`; nothing for a node that is
// not there or takes no action.
std::optional<SessionButton> session_button_for_node(std::string_view node_id, const SessionViewInput& input);
// The open session menu's entry behind `node_id`, when it can be chosen.
std::optional<SessionMenuItem> session_menu_item_for_node(std::string_view node_id, const SessionViewInput& input);

}  // namespace remote
