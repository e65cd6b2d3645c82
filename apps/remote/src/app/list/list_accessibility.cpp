#include "app/list/list_accessibility.h"

namespace remote {
namespace {

constexpr std::string_view kRowPrefix = "remote.connection:";

std::string_view presence_words(Presence presence) {
    switch (presence) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: return "status unknown";
    }
    return "status unknown";
}

std::string row_id(const ConnectionProfile& profile, std::string_view part) {
    std::string id(kRowPrefix);
    id += profile.id.to_string();
    id += ':';
    id += part;
    return id;
}

std::string describe(const ConnectionProfile& profile, Presence shown, const TransportAvailability& availability) {
    std::string text = profile.name;
    text += ", ";
    text += label(profile.kind);
    text += ", ";
    text += presence_words(shown);
    text += ", ";
    text += is_ready(availability) ? std::string("ready to connect") : availability_sentence(availability, profile);
    text += ", last used ";
    text += profile.last_used;
    return text;
}

host::AccessNode node(host::AccessRole role, std::string id, std::string label, host::AccessActions actions) {
    host::AccessNode n;
    n.id = std::move(id);
    n.role = role;
    n.label = std::move(label);
    n.actions = actions;
    return n;
}

}  // namespace

void add_list_access_nodes(host::AccessNode& parent, const ListContent& content, const std::string& search_text,
                           bool search_focused, const ListLayout* layout, const ListScroll& scroll) {
    host::AccessNode import =
        node(host::AccessRole::Button, std::string(kImportNodeId), "Import SSH config", {host::AccessAction::Press});
    import.description = "Save a connection for every host in ~/.ssh/config that is not saved yet";
    if (layout) import.bounds = layout->import_button;
    parent.add(std::move(import));

    host::AccessNode search = host::access_node(host::AccessRole::TextField, std::string(kSearchNodeId),
                                                "Search saved connections", "Shortcut: slash or Control F");
    search.value = search_text;
    search.focused = search_focused;
    search.actions = {host::AccessAction::Focus, host::AccessAction::SetText};
    if (layout) search.bounds = layout->search;
    parent.add(std::move(search));

    host::AccessNode& list = parent.add(host::access_node(host::AccessRole::List, "remote.list", "Saved connections"));
    list.actions.clear();
    list.add(host::access_node(host::AccessRole::Heading, "remote.list.heading", "Remote Machines")).actions.clear();
    if (content.order.empty()) {
        const std::string_view empty =
            content.profiles.empty() ? "No machines yet. Add a connection to reach it over SSH, VNC, or the Orvi relay."
                                     : kNoMatch;
        list.add(host::access_node(host::AccessRole::Label, "remote.list.empty", std::string(empty))).actions.clear();
        return;
    }
    list.children.reserve(list.children.size() + content.order.size());
    for (std::size_t i = 0; i < content.order.size(); ++i) {
        const ConnectionProfile& p = content.profiles[content.order[i]];
        const TransportAvailability availability = transport_availability(p);
        host::AccessNode row = node(host::AccessRole::ListItem, row_id(p, "select"), p.name,
                                    {host::AccessAction::Press, host::AccessAction::Focus, host::AccessAction::Select});
        row.description = describe(p, shown_presence(p, content.connected), availability);
        row.selected = content.selection == p.id;
        row.children.reserve(3);
        std::optional<host::Rect> rect;
        if (layout) {
            const host::Rect r = row_rect(*layout, scroll, i);
            if (r.y1 > layout->viewport.y0 && r.y0 < layout->viewport.y1) rect = r;
        }
        row.bounds = rect;
        host::AccessNode star = node(host::AccessRole::Toggle, row_id(p, "favorite"),
                                     p.favorite ? "Remove from favourites" : "Add to favourites",
                                     {host::AccessAction::Press, host::AccessAction::Toggle});
        star.selected = p.favorite;
        if (rect) star.bounds = star_rect(*rect);
        row.add(std::move(star));
        const std::optional<RowControls> controls =
            rect ? std::optional<RowControls>(row_controls(*layout, *rect)) : std::nullopt;
        host::AccessNode& edit =
            row.add(node(host::AccessRole::Button, row_id(p, "edit"), "Edit connection", {host::AccessAction::Press}));
        if (controls) edit.bounds = controls->edit;
        if (is_ready(availability)) {
            host::AccessNode& connect =
                row.add(node(host::AccessRole::Button, row_id(p, "connect"), "Connect", {host::AccessAction::Press}));
            if (controls) connect.bounds = controls->trailing;
        }
        list.children.push_back(std::move(row));
    }
}

std::optional<RowControl> parse_row_control(std::string_view node_id) {
    if (!node_id.starts_with(kRowPrefix)) return std::nullopt;
    node_id.remove_prefix(kRowPrefix.size());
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
