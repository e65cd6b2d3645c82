#pragma once
// The accessibility tree an application offers: what a screen reader reads and which actions
// each node accepts. Rebuilt by the application whenever asked; identifiers stay stable.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/geometry.h"

namespace host {

enum class AccessRole {
    Group,  // a container
    Heading,
    Label,  // static text
    Button,
    Toggle,  // a button with an on/off state (favourite star, scale toggle)
    TextField,
    List,
    ListItem,
    TabList,  // segmented selector
    Tab,      // one segment
    Dialog,
    Alert,  // a notice
    Image,
};

enum class AccessAction {
    Press,
    Focus,
    Toggle,
    SetText,
    Select,  // list selection
};

// The actions one node accepts, in order, held inline: a tree may have thousands of nodes and
// is rebuilt whenever what it shows changes. Beyond kMaxAccessActions further actions are
// dropped (there are only five kinds).
inline constexpr std::size_t kMaxAccessActions = 8;
class AccessActions {
public:
    AccessActions() = default;
    AccessActions(std::initializer_list<AccessAction> actions) {
        for (AccessAction a : actions) push_back(a);
    }
    // Implicit, so lists of actions given as vectors convert.
    AccessActions(const std::vector<AccessAction>& actions) {
        for (AccessAction a : actions) push_back(a);
    }
    void push_back(AccessAction action) {
        if (size_ < items_.size()) items_[size_++] = action;
    }
    void clear() { size_ = 0; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const AccessAction* begin() const { return items_.data(); }
    const AccessAction* end() const { return items_.data() + size_; }
    bool operator==(const AccessActions& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

private:
    std::array<AccessAction, kMaxAccessActions> items_{};
    std::size_t size_ = 0;
};

struct AccessNode {
    std::string id;  // stable, unique in the tree
    AccessRole role = AccessRole::Group;
    std::string label;
    std::string description;
    std::string value;  // a text field's text
    bool selected = false;
    bool focused = false;
    AccessActions actions;
    std::optional<Rect> bounds;  // logical pixels in the window, when known
    std::vector<AccessNode> children;

    bool accepts(AccessAction action) const;
    AccessNode& add(AccessNode child) { return children.emplace_back(std::move(child)); }
    bool operator==(const AccessNode&) const = default;
};

// A finished tree, shared and never changed: a client may hand out the same tree again for as
// long as nothing it shows has changed, and a reader may keep it while the client moves on.
using AccessTree = std::shared_ptr<const AccessNode>;
inline AccessTree share_tree(AccessNode root) {
    return std::make_shared<const AccessNode>(std::move(root));
}

// The actions a node of `role` accepts unless the application says otherwise.
std::vector<AccessAction> default_actions(AccessRole role);

// A node of `role` with its default actions.
AccessNode access_node(AccessRole role, std::string id, std::string label, std::string description = {});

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
