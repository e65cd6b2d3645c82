#pragma once
// The accessibility tree an application offers: what a screen reader reads and which actions
// each node accepts. Made again by the application whenever what it shows changes, keeping the
// nodes that did not; identifiers stay stable.
#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <iterator>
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

struct AccessNode;

// A node's children, each held through a shared pointer: a copy of a node shares its children
// with the original, so a tree made again after a change can keep every node that stayed the
// same (the list's thousands of rows) and only the changed ones are new. Read like a vector of
// nodes; compared by value.
class AccessChildren {
public:
    using Shared = std::shared_ptr<const AccessNode>;
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = AccessNode;
        using difference_type = std::ptrdiff_t;
        using pointer = const AccessNode*;
        using reference = const AccessNode&;
        const_iterator() = default;
        explicit const_iterator(std::vector<Shared>::const_iterator at) : at_(at) {}
        const AccessNode& operator*() const { return **at_; }
        const AccessNode* operator->() const { return at_->get(); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(at_++); }
        bool operator==(const const_iterator&) const = default;

    private:
        std::vector<Shared>::const_iterator at_;
    };
    using iterator = const_iterator;
    using value_type = AccessNode;

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const AccessNode& operator[](std::size_t i) const { return *items_[i]; }
    const_iterator begin() const { return const_iterator(items_.begin()); }
    const_iterator end() const { return const_iterator(items_.end()); }
    const Shared& shared(std::size_t i) const { return items_[i]; }

    void reserve(std::size_t n) { items_.reserve(n); }
    // A new child, to be filled in before the tree is shared.
    AccessNode& push_back(AccessNode node);
    // A child that other trees may hold too; it is never changed.
    void push_shared(Shared node) { items_.push_back(std::move(node)); }
    void replace(std::size_t i, Shared node) { items_[i] = std::move(node); }

    bool operator==(const AccessChildren& other) const;

private:
    std::vector<Shared> items_;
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
    AccessChildren children;

    bool accepts(AccessAction action) const;
    AccessNode& add(AccessNode child) { return children.push_back(std::move(child)); }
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

// Marks as focused the first node, depth first, that has an action and exactly the bounds `at`,
// unless some node is focused already; shared nodes on the way are copied, never changed.
void mark_focused_at(AccessNode& tree, const Rect& at);

// Text forms: "press", "focus", "toggle", "set-text", "select"; roles lower-case dashed.
std::string_view to_string(AccessAction action);
std::optional<AccessAction> parse_access_action(std::string_view text);
std::string_view to_string(AccessRole role);

}  // namespace host
