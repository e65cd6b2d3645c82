/*
 * Builds and queries accessibility trees whose children are held by shared pointers. push_back
 * gives each child its own allocation and returns it for filling in. Comparison, lookup and
 * binding collection walk the tree depth first in child order. kActionNames maps actions to and
 * from their text forms. mark_focused_at first finds a path of child indices, then copies only the
 * nodes along it, so shared subtrees are never written.
 */
#include "host/ui/access/access_node.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace host {

// The returned reference stays valid after later push_backs, since the node lives in its own
// allocation, not in the vector.
AccessNode& AccessChildren::push_back(AccessNode node) {
    auto made = std::make_shared<AccessNode>(std::move(node));
    AccessNode& filled = *made;
    items_.push_back(std::move(made));
    return filled;
}

bool AccessChildren::operator==(const AccessChildren& other) const {
    // Identical pointers are equal without a deep compare; lists of different lengths are unequal.
    return std::equal(items_.begin(), items_.end(), other.items_.begin(), other.items_.end(),
                      [](const Shared& a, const Shared& b) { return a == b || *a == *b; });
}

bool AccessNode::accepts(AccessAction action) const {
    return std::find(actions.begin(), actions.end(), action) != actions.end();
}

std::vector<AccessAction> default_actions(AccessRole role) {
    // Roles not given an action list accept no actions.
    switch (role) {
        case AccessRole::Button: return {AccessAction::Press};
        case AccessRole::Toggle:
        case AccessRole::Tab: return {AccessAction::Press, AccessAction::Toggle};
        case AccessRole::TextField: return {AccessAction::Focus, AccessAction::SetText};
        case AccessRole::ListItem: return {AccessAction::Press, AccessAction::Focus, AccessAction::Select};
        case AccessRole::Group:
        case AccessRole::Heading:
        case AccessRole::Label:
        case AccessRole::List:
        case AccessRole::TabList:
        case AccessRole::Dialog:
        case AccessRole::Alert:
        case AccessRole::Image: break;
    }
    return {};
}

AccessNode access_node(AccessRole role, std::string id, std::string label, std::string description) {
    AccessNode node;
    node.id = std::move(id);
    node.role = role;
    node.label = std::move(label);
    node.description = std::move(description);
    node.actions = default_actions(role);
    return node;
}

namespace {

void collect(const AccessNode& node, std::vector<ActionBinding>& out) {
    // Preorder: a node's own actions come before any of its children's.
    for (AccessAction action : node.actions) out.push_back({node.id, action});
    for (const AccessNode& child : node.children) collect(child, out);
}

}  // namespace

std::vector<ActionBinding> semantic_action_bindings(const AccessNode& tree) {
    std::vector<ActionBinding> bindings;
    collect(tree, bindings);
    return bindings;
}

const AccessNode* find_access_node(const AccessNode& tree, std::string_view id) {
    // Returns the first match in preorder, so with duplicate ids the earliest wins.
    if (tree.id == id) return &tree;
    for (const AccessNode& child : tree.children)
        if (const AccessNode* found = find_access_node(child, id)) return found;
    return nullptr;
}

namespace {
constexpr std::array<std::pair<AccessAction, std::string_view>, 5> kActionNames = {{
    {AccessAction::Press, "press"},
    {AccessAction::Focus, "focus"},
    {AccessAction::Toggle, "toggle"},
    {AccessAction::SetText, "set-text"},
    {AccessAction::Select, "select"},
}};
}  // namespace

std::string_view to_string(AccessAction action) {
    for (const auto& [a, name] : kActionNames)
        if (a == action) return name;
    // Any value outside the table falls back to "press".
    return "press";
}

std::optional<AccessAction> parse_access_action(std::string_view text) {
    for (const auto& [a, name] : kActionNames)
        if (name == text) return a;
    return std::nullopt;
}

std::string_view to_string(AccessRole role) {
    switch (role) {
        case AccessRole::Group: return "group";
        case AccessRole::Heading: return "heading";
        case AccessRole::Label: return "label";
        case AccessRole::Button: return "button";
        case AccessRole::Toggle: return "toggle";
        case AccessRole::TextField: return "text-field";
        case AccessRole::List: return "list";
        case AccessRole::ListItem: return "list-item";
        case AccessRole::TabList: return "tab-list";
        case AccessRole::Tab: return "tab";
        case AccessRole::Dialog: return "dialog";
        case AccessRole::Alert: return "alert";
        case AccessRole::Image: return "image";
    }
    // Any value outside the enumeration reads as "group".
    return "group";
}

namespace {

// The child indices down to the node to mark, or nothing when the tree has focus already or
// no such node; `found` stops the search at the first.
bool focus_path(const AccessNode& node, const Rect& at, std::vector<std::size_t>& path, bool& focused) {
    // A focused node anywhere turns the whole call into a no-op.
    if (node.focused) {
        focused = true;
        return false;
    }
    // A node without bounds never matches, because an empty optional is unequal to any Rect.
    bool found = !node.actions.empty() && node.bounds == at;
    for (std::size_t i = 0; i < node.children.size() && !focused; ++i) {
        std::vector<std::size_t> below;
        // The scan goes on past a match so that a focused node later in the tree is still seen.
        // Only the first matching subtree fills the path, and only when this node does not match
        // itself.
        if (focus_path(node.children[i], at, below, focused) && !found && path.empty()) {
            path.push_back(i);
            path.insert(path.end(), below.begin(), below.end());
        }
    }
    // True with an empty path means this node itself matched.
    return !focused && (found || !path.empty());
}

}  // namespace

// For a path {2, 0}, copies holds children[2] and its child 0. The last copy is marked, then each
// copy is put back into its parent, and finally into tree.children[2]. The root is the caller's
// own and is changed in place.
void mark_focused_at(AccessNode& tree, const Rect& at) {
    std::vector<std::size_t> path;
    bool focused = false;
    if (!focus_path(tree, at, path, focused) || focused) return;
    // Copying a node shares its children, so only the nodes on the path are made again.
    std::vector<AccessNode> copies;
    copies.reserve(path.size());
    const AccessNode* at_node = &tree;
    for (std::size_t i : path) {
        at_node = &at_node->children[i];
        copies.push_back(*at_node);
    }
    // An empty path means the root itself matched.
    if (copies.empty()) {
        tree.focused = true;
        return;
    }
    copies.back().focused = true;
    // Works from the deepest copy up, so each copy has its changed child before being moved into
    // its parent.
    for (std::size_t k = copies.size(); k-- > 1;)
        copies[k - 1].children.replace(path[k], std::make_shared<const AccessNode>(std::move(copies[k])));
    tree.children.replace(path[0], std::make_shared<const AccessNode>(std::move(copies[0])));
}

}  // namespace host
