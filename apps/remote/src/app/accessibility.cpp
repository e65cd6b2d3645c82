// The accessibility tree of the frame and the list, and the actions it accepts.
#include "app/list/list_accessibility.h"
#include "app/remote_app.h"
#include "doc/availability.h"

namespace remote {
namespace {

// Buttons accept only Press; invoke_control refuses any other action on them because node->accepts
// checks this list.
host::AccessNode button_node(std::string id, std::string label, std::string description = {}) {
    host::AccessNode node =
        host::access_node(host::AccessRole::Button, std::move(id), std::move(label), std::move(description));
    node.actions = {host::AccessAction::Press};
    return node;
}

}  // namespace

std::optional<ConnectionId> RemoteApp::connected_profile() const {
    return sessions_.connected();
}

std::optional<RemoteApp::AccessInputs> RemoteApp::list_access_inputs() const {
    // Caching is done only for the plain list view; any open view other than the list,
    // confirmation or secret prompt returns nothing, which forces a full rebuild.
    if (!std::holds_alternative<view::List>(view_) || confirmation_open() || secret_.open()) return std::nullopt;
    // Each of these values changes the list's tree; the cache is reused only when all of them
    // compare equal to those of the last build.
    return AccessInputs{profiles_.revision(),
                        live_session_gate(),
                        list_.search(),
                        fields_.has_focus(TextField::Search),
                        list_.selection(),
                        connected_profile(),
                        nav_.is_open(),
                        nav_.position,
                        list_.layout(),
                        list_.scroll().offset,
                        confirm_.notice(),
                        list_.sync_line(),
                        bounds_,
                        share_.requests(),
                        machine_id(),
                        key_focus_};
}

host::AccessTree RemoteApp::accessibility_tree() {
    (void)poll_share();
    std::optional<AccessInputs> inputs = list_access_inputs();
    if (!inputs) {
        // Dropping the cache here makes the next list-view call rebuild the tree instead of
        // reusing one from before a dialog opened.
        access_cache_.reset();
        return host::share_tree(build_accessibility_tree());
    }
    if (!access_cache_ || access_cache_->inputs != *inputs)
        access_cache_ = AccessCache{std::move(*inputs), host::share_tree(make_accessibility_tree(&access_rows_))};
    return access_cache_->tree;
}

host::AccessNode RemoteApp::build_accessibility_tree() const {
    return make_accessibility_tree(nullptr);
}

// kept_rows is null for an uncached build; it is passed straight to the list's add_access_nodes.
host::AccessNode RemoteApp::make_accessibility_tree(ListAccessRows* kept_rows) const {
    host::AccessNode root = host::access_node(host::AccessRole::Group, "remote", "Remote");
    root.actions.clear();
    root.bounds = bounds_;
    host::AccessNode& nav = root.add(host::access_node(host::AccessRole::Group, "remote.nav", "Remote navigation"));
    nav.actions.clear();
    host::AccessNode& toggle =
        nav.add(button_node("remote.nav.toggle", nav_.is_open() ? "Close navigation" : "Open navigation",
                            "Show Connections and Add connection"));
    // Outside narrow mode the toggle keeps no bounds of its own.
    if (nav_.narrow) toggle.bounds = toggle_button_rect(bounds_);
    host::AccessNode list = button_node("remote.nav.list", "Connections");
    list.selected = std::holds_alternative<view::List>(view_);
    host::AccessNode add = button_node("remote.connection.new",
                                       std::holds_alternative<view::List>(view_) ? "New connection" : "Add connection");
    // The nav buttons get bounds only while the navigation is shown; otherwise they stay in the
    // tree without a position.
    if (nav_.visible()) {
        const NavButtonRects buttons = nav_button_rects(bounds_, nav_);
        list.bounds = buttons.list;
        add.bounds = buttons.add;
    }
    nav.add(std::move(list));
    nav.add(std::move(add));

    if (std::holds_alternative<view::List>(view_)) {
        list_.add_access_nodes(root, profiles_, connected_profile(), fields_.has_focus(TextField::Search), kept_rows);
    }
    add_session_access_nodes(root);
    add_view_access_nodes(root);
    if (secret_.open()) root.add(secret_.access_node());
    // The strip is given the machine id only in the list view, and an empty string in any other
    // view.
    share_.add_strip_nodes(root, std::holds_alternative<view::List>(view_) ? machine_id() : std::string());
    share_.add_dialog_node(root);
    // A screen reader follows the keyboard: the control with the ring is the focused node.
    if (key_focus_) {
        // The focused node is found by the rectangle of the key-focus stop; find_stop is told
        // whether a confirmation is open, and when it finds no rectangle nothing is marked.
        if (const std::optional<host::Rect> at = find_stop(hit_regions_, *key_focus_, confirmation_open()))
            host::mark_focused_at(root, *at);
    }
    return root;
}

std::optional<UiMessage> RemoteApp::list_control_message(std::string_view id, host::AccessAction action) {
    using host::AccessAction;
    if (id == kSearchNodeId) return message::FocusField{TextField::Search};
    const std::optional<RowControl> control = parse_row_control(id);
    if (!control) return std::nullopt;
    switch (control->part) {
        case RowPart::Select:
            // An accessibility Select is applied directly and then scrolled into view, and nothing
            // is returned, so the caller has nothing more to apply.
            if (action == AccessAction::Select) {
                apply(message::Select{control->id});
                list_.scroll_selection_into_view(profiles_);
                return std::nullopt;
            }
            return message::Select{control->id};
        case RowPart::Favorite: return message::ToggleFavorite{control->id};
        case RowPart::Edit: return message::EditConnection{control->id};
        case RowPart::Connect: return message::RequestConnect{control->id};
    }
    // Reached only if the part has a value outside the four cases.
    return std::nullopt;
}

bool RemoteApp::invoke_control(std::string_view id, host::AccessAction action, const std::optional<std::string>& text) {
    // A request the host has and no frame drew yet is answered first, all the same.
    (void)poll_share();
    // Only the consent dialog's two buttons can be reached while it is open.
    if (share_.dialog_open()) {
        if (!dialog_access_action(id, action, kShareDialogIds)) return false;
        apply(*share_.access_action(id, action));
        return true;
    }
    // Only the dialog's two buttons can be reached while it is open.
    if (confirmation_open()) return invoke_view_control(id, action, text);
    if (secret_.open()) {
        const bool done = secret_.invoke(id, action, text);
        needs_redraw_ = needs_redraw_ || done;
        return done;
    }
    // Looking the id up in the current tree rejects ids not on screen and actions their node does
    // not list.
    const host::AccessTree tree = accessibility_tree();
    const host::AccessNode* node = host::find_access_node(*tree, id);
    if (!node || !node->accepts(action)) return false;

    if (id == "remote.nav.toggle") {
        apply(message::ToggleNavigation{});
    } else if (id == "remote.nav.list") {
        apply(message::ShowList{});
    } else if (id == "remote.connection.new") {
        apply(message::NewConnection{});
    } else if (id == kImportNodeId) {
        apply(message::ImportSshConfig{});
    } else if (id == kSearchNodeId && action == host::AccessAction::SetText) {
        set_search_from_accessibility(text.value_or(""));
    } else if (std::holds_alternative<view::List>(view_) && (id == kSearchNodeId || parse_row_control(id))) {
        if (auto message = list_control_message(id, action)) apply(*message);
    } else if (auto share_message = share_.access_action(id, action)) {
        apply(*share_message);
    } else if (auto session_message = session_control_message(id)) {
        apply(*session_message);
    } else if (!invoke_view_control(id, action, text)) {
        return false;
    }
    needs_redraw_ = true;
    return true;
}

}  // namespace remote
