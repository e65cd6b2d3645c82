/*
 * Builds the list screen's accessibility subtree and reads row-control identifiers back.
 * add_list_access_nodes appends the import button, the search field and a list node holding the
 * heading, an optional sync line and either an empty-state label or the rows kept by
 * ListAccessRows. Bounds are given only when a layout from a drawing exists. parse_row_control
 * undoes the identifiers row_id builds.
 */
#include "app/list/list_accessibility.h"

namespace remote {

void add_list_access_nodes(host::AccessNode& parent, const ListContent& content, const std::string& search_text,
                           bool search_focused, const ListLayout* layout, const ListScroll& scroll,
                           ListAccessRows& rows, const ProfileList& profiles) {
    host::AccessNode import =
        host::access_node(host::AccessRole::Button, std::string(kImportNodeId), "Import SSH config",
                          "Save a connection for every host in ~/.ssh/config that is not saved yet");
    if (layout) import.bounds = layout->import_button;
    parent.add(std::move(import));

    host::AccessNode search = host::access_node(host::AccessRole::TextField, std::string(kSearchNodeId),
                                                "Search saved connections", "Shortcut: slash or Control F");
    search.value = search_text;
    search.focused = search_focused;
    // The search field's actions are replaced by exactly focusing and setting text.
    search.actions = {host::AccessAction::Focus, host::AccessAction::SetText};
    if (layout) search.bounds = layout->search;
    parent.add(std::move(search));

    host::AccessNode& list = parent.add(host::access_node(host::AccessRole::List, "remote.list", "Saved connections"));
    // The list, heading, sync line and empty label have their actions cleared because none of them
    // can be operated.
    list.actions.clear();
    list.add(host::access_node(host::AccessRole::Heading, "remote.list.heading", "Remote Machines")).actions.clear();
    if (!content.sync_line.empty()) {
        host::AccessNode& sync = list.add(
            host::access_node(host::AccessRole::Label, std::string(kSyncLineNodeId), std::string(content.sync_line)));
        sync.actions.clear();
        if (layout) sync.bounds = layout->sync_line;
    }
    // An empty order means either no profiles at all, giving the first-run message, or a search
    // hiding every profile, giving kNoMatch. The early return means rows.add_to, and with it
    // follow, is skipped for this tree.
    if (content.order.empty()) {
        const std::string_view empty =
            content.profiles.empty() ? "No machines yet. Add a connection to reach it over SSH, VNC, or the Orvi relay."
                                     : kNoMatch;
        list.add(host::access_node(host::AccessRole::Label, "remote.list.empty", std::string(empty))).actions.clear();
        return;
    }
    rows.add_to(list, content, profiles, layout, scroll);
}

// The part after the prefix splits at its first colon, and the remainder must equal one of four
// names exactly: an id followed by ":edit" gives Edit, while ":edit:x", a missing colon, an
// unparsable id or another prefix give nothing.
std::optional<RowControl> parse_row_control(std::string_view node_id) {
    if (!node_id.starts_with(kRowNodePrefix)) return std::nullopt;
    node_id.remove_prefix(kRowNodePrefix.size());
    const std::size_t colon = node_id.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto id = ConnectionId::parse(node_id.substr(0, colon));
    if (!id) return std::nullopt;
    const std::string_view part = node_id.substr(colon + 1);
    RowControl control{*id, RowPart::Select};
    if (part == "select") {
        control.part = RowPart::Select;
    } else if (part == "favorite") {
        control.part = RowPart::Favorite;
    } else if (part == "edit") {
        control.part = RowPart::Edit;
    } else if (part == "connect") {
        control.part = RowPart::Connect;
    } else {
        return std::nullopt;
    }
    return control;
}

}  // namespace remote
