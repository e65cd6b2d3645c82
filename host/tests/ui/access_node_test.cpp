/*
 * Checks the accessibility node helpers. A tree is built with add, each actionable node's actions
 * are listed in tree order, and a node is looked up by id. Action names are turned into strings
 * and back.
 */
#include "host/ui/access/access_node.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(AccessNode, BindingsListEveryNodeActionInTreeOrder) {
    AccessNode root = access_node(AccessRole::Group, "remote", "Remote");
    // add returns a reference to the node as stored in its parent, so further children can be
    // attached through it.
    AccessNode& nav = root.add(access_node(AccessRole::Group, "remote.nav", "Remote navigation"));
    nav.add(access_node(AccessRole::Button, "remote.nav.list", "Connections"));
    AccessNode& list = root.add(access_node(AccessRole::List, "remote.list", "Saved connections"));
    AccessNode row = access_node(AccessRole::ListItem, "remote.connection:1:select", "Alpha");
    row.selected = true;
    list.add(std::move(row));
    root.add(access_node(AccessRole::TextField, "remote.field:search", "Search"));

    // Groups and lists add no bindings. A button gets Press, a list item gets Press, Focus and
    // Select, and a text field gets Focus and SetText, in depth-first order.
    const std::vector<ActionBinding> expected = {
        {"remote.nav.list", AccessAction::Press},
        {"remote.connection:1:select", AccessAction::Press},
        {"remote.connection:1:select", AccessAction::Focus},
        {"remote.connection:1:select", AccessAction::Select},
        {"remote.field:search", AccessAction::Focus},
        {"remote.field:search", AccessAction::SetText},
    };
    EXPECT_EQ(semantic_action_bindings(root), expected);
    ASSERT_NE(find_access_node(root, "remote.connection:1:select"), nullptr);
    EXPECT_TRUE(find_access_node(root, "remote.connection:1:select")->selected);
    EXPECT_EQ(find_access_node(root, "remote.missing"), nullptr);
}

TEST(AccessNode, ActionNamesRoundTrip) {
    for (AccessAction a :
         {AccessAction::Press, AccessAction::Focus, AccessAction::Toggle, AccessAction::SetText, AccessAction::Select})
        EXPECT_EQ(parse_access_action(to_string(a)), a);
    EXPECT_EQ(to_string(AccessAction::SetText), "set-text");
    // The capitalised enumerator spelling is rejected; only the to_string spelling parses back.
    EXPECT_FALSE(parse_access_action("Press").has_value());
}

}  // namespace
}  // namespace host
