#include "app/list/list_access_rows.h"

#include <string>
#include <utility>

#include "doc/availability.h"

namespace remote {
namespace {

std::string_view presence_words(Presence presence) {
    switch (presence) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: return "status unknown";
    }
    return "status unknown";
}

std::string row_id(const ConnectionProfile& profile, std::string_view part) {
    std::string id(kRowNodePrefix);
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

host::AccessNode row_node(const ConnectionProfile& p, bool selected, Presence shown,
                          const std::optional<host::Rect>& rect, const ListLayout* layout) {
    const TransportAvailability availability = transport_availability(p);
    host::AccessNode row = node(host::AccessRole::ListItem, row_id(p, "select"), p.name,
                                {host::AccessAction::Press, host::AccessAction::Focus, host::AccessAction::Select});
    row.description = describe(p, shown, availability);
    row.selected = selected;
    row.children.reserve(3);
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
    return row;
}

}  // namespace

void ListAccessRows::realign(const ListContent& content, std::uint64_t profiles_revision,
                             LiveSessionGate live_sessions) {
    const bool same_profiles = profiles_revision_ == profiles_revision;
    const bool same_gate = live_sessions_ == live_sessions;
    auto still_shows = [&](const Row& row, const ConnectionProfile& p) {
        return row.node && same_gate && (same_profiles || row.profile == p);
    };
    // Rows in their old places (an edit, the gate) are checked where they are.
    bool moved = content.order.size() != rows_.size();
    for (std::size_t i = 0; !moved && i < rows_.size(); ++i)
        moved = rows_[i].profile.id != content.profiles[content.order[i]].id;
    if (!moved) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const ConnectionProfile& p = content.profiles[content.order[i]];
            if (still_shows(rows_[i], p)) continue;
            rows_[i].profile = p;
            rows_[i].node.reset();
        }
        order_ = content.order;
        profiles_revision_ = profiles_revision;
        live_sessions_ = live_sessions;
        return;
    }
    std::vector<Row> next;
    next.reserve(content.order.size());
    for (std::size_t i = 0; i < content.order.size(); ++i) {
        const ConnectionProfile& p = content.profiles[content.order[i]];
        Row* old = nullptr;
        if (i < rows_.size() && rows_[i].profile.id == p.id) {
            old = &rows_[i];
        } else if (const auto found = index_.find(p.id); found != index_.end()) {
            old = &rows_[found->second];
        }
        // A row taken already (a repeated identifier) has no node left.
        if (old && still_shows(*old, p)) {
            next.push_back(std::move(*old));
        } else {
            next.push_back(Row{p, false, false, std::nullopt, nullptr});
        }
    }
    rows_ = std::move(next);
    index_.clear();
    index_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].profile.id, i);
    order_ = content.order;
    profiles_revision_ = profiles_revision;
    live_sessions_ = live_sessions;
}

std::optional<std::size_t> ListAccessRows::position(const std::optional<ConnectionId>& id) const {
    if (!id) return std::nullopt;
    const auto found = index_.find(*id);
    return found == index_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

void ListAccessRows::add_to(host::AccessNode& list, const ListContent& content, std::uint64_t profiles_revision,
                            const ListLayout* layout, const ListScroll& scroll) {
    const LiveSessionGate live_sessions = live_session_gate();
    if (profiles_revision_ != profiles_revision || live_sessions_ != live_sessions || order_ != content.order)
        realign(content, profiles_revision, live_sessions);
    const bool same_layout = layout ? layout_ == *layout : !layout_;
    const std::optional<std::size_t> selected = position(content.selection);
    const std::optional<std::size_t> connected = position(content.connected);

    list.children.reserve(list.children.size() + rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        const bool is_selected = selected == i;
        const bool is_connected = connected == i;
        std::optional<host::Rect> bounds;
        if (layout) {
            const host::Rect r = row_rect(*layout, scroll, i);
            if (r.y1 > layout->viewport.y0 && r.y0 < layout->viewport.y1) bounds = r;
        }
        if (!row.node || row.selected != is_selected || row.connected != is_connected || row.bounds != bounds ||
            (bounds && !same_layout)) {
            row.selected = is_selected;
            row.connected = is_connected;
            row.bounds = bounds;
            const Presence shown = shown_presence(row.profile, content.connected);
            row.node =
                std::make_shared<const host::AccessNode>(row_node(row.profile, is_selected, shown, bounds, layout));
        }
        list.children.push_shared(row.node);
    }
    layout_ = layout ? std::optional<ListLayout>(*layout) : std::nullopt;
}

}  // namespace remote
