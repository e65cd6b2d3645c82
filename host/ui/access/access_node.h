#pragma once
// The accessibility tree an application offers: what a screen reader reads and which actions
// each node accepts. Rebuilt by the application whenever asked; identifiers stay stable.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/geometry.h"

namespace host {

enum class AccessRole {
    Group,      // a container
    Heading,
    Label,      // static text
    Button,
    Toggle,     // a button with an on/off state (favourite star, scale toggle)
    TextField,
    List,
    ListItem,
    TabList,    // segmented selector
    Tab,        // one segment
    Dialog,
    Alert,      // a notice
    Image,
};

enum class AccessAction {
    Press,
    Focus,
    Toggle,
    SetText,
    Select,  // list selection
};

struct AccessNode {
    std::string id;  // stable, unique in the tree
    AccessRole role = AccessRole::Group;
    std::string label;
    std::string description;
    std::string value;  // a text field's text
    bool selected = false;
    bool focused = false;
    std::vector<AccessAction> actions;
    std::optional<Rect> bounds;  // logical pixels in the window, when known
    std::vector<AccessNode> children;

    bool accepts(AccessAction action) const;
    AccessNode& add(AccessNode child) { return children.emplace_back(std::move(child)); }
    bool operator==(const AccessNode&) const = default;
};

// A finished tree, shared and never changed: a client may hand out the same tree again for as
// long as nothing it shows has changed, and a reader may keep it while the client moves on.
using AccessTree = std::shared_ptr<const AccessNode>;
inline AccessTree share_tree(AccessNode root) { return std::make_shared<const AccessNode>(std::move(root)); }

// The actions a node of `role` accepts unless the application says otherwise.
std::vector<AccessAction> default_actions(AccessRole role);

// A node of `role` with its default actions.
AccessNode access_node(AccessRole role, std::string id, std::string label,
                       std::string description = {});

struct ActionBinding {
    std::string node_id;
    AccessAction action;
    bool operator==(const ActionBinding&) const = default;
};

// Every (node, action) the tree offers, depth first in tree order.
std::vector<ActionBinding> semantic_action_bindings(const AccessNode& tree);

// The node with `id`, or null.
const AccessNode* find_access_node(const AccessNode& tree, std::string_view id);

// Text forms: "press", "focus", "toggle", "set-text", "select"; roles lower-case dashed.
std::string_view to_string(AccessAction action);
std::optional<AccessAction> parse_access_action(std::string_view text);
std::string_view to_string(AccessRole role);

}  // namespace host
