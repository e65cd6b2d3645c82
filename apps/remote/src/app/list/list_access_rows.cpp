/*
 * Builds the accessibility nodes for the list's rows and keeps each made node from one tree to the
 * next. add_to first calls follow, which compares the profile list's revision and the live-session
 * gate with what the rows were made from. It clears the nodes of changed rows, or falls back to
 * rematch when the change was not reported as a set of indexes or an identifier moved. It then
 * walks the visible order and makes a row node again only when its selection, connection, bounds
 * or layout differ, appending the shared node otherwise. rows_ and by_id_ are rebuilt together in
 * rematch; the in-place path in follow keeps every identifier where it was, so by_id_ stays valid
 * there.
 */
#include "app/list/list_access_rows.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "doc/availability.h"

namespace remote {
namespace {

// Spoken words for a presence in the row description; the return after the switch covers a value
// outside the three enumerators.
std::string_view presence_words(Presence presence) {
    switch (presence) {
        case Presence::Online: return "online";
        case Presence::Offline: return "offline";
        case Presence::Unknown: return "status unknown";
    }
    return "status unknown";
}

// Identifier of the form prefix, profile id, colon, part, which parse_row_control splits back
// apart; for part "edit" it ends in ":edit".
std::string row_id(const ConnectionProfile& profile, std::string_view part) {
    std::string id(kRowNodePrefix);
    id += profile.id.to_string();
    id += ':';
    id += part;
    return id;
}

// The text read after the name: the kind's label, the shown presence, then "ready to connect" or
// the availability sentence explaining why not, then the last-used label.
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

// Fills the four fields every node here needs; the callers set bounds, description and selection
// afterwards.
host::AccessNode node(host::AccessRole role, std::string id, std::string label, host::AccessActions actions) {
    host::AccessNode n;
    n.id = std::move(id);
    n.role = role;
    n.label = std::move(label);
    n.actions = actions;
    return n;
}

// One row: a list item with two or three children, the favourite toggle, the Edit button and, only
// when the transport is ready, Connect, which is why three are reserved.
host::AccessNode row_node(const ConnectionProfile& p, bool selected, Presence shown,
                          const std::optional<host::Rect>& rect, const ListLayout* layout) {
    // Computed once, because both the description and the presence of the Connect child depend on
    // it.
    const TransportAvailability availability = transport_availability(p);
    host::AccessNode row = node(host::AccessRole::ListItem, row_id(p, "select"), p.name,
                                {host::AccessAction::Press, host::AccessAction::Focus, host::AccessAction::Select});
    row.description = describe(p, shown, availability);
    row.selected = selected;
    row.children.reserve(3);
    row.bounds = rect;
    // The label names what a press would do, and selected reports the current favourite state, so
    // a favourite reads "Remove from favourites" with selected true.
    host::AccessNode star = node(host::AccessRole::Toggle, row_id(p, "favorite"),
                                 p.favorite ? "Remove from favourites" : "Add to favourites",
                                 {host::AccessAction::Press, host::AccessAction::Toggle});
    star.selected = p.favorite;
    if (rect) star.bounds = star_rect(*rect);
    row.add(std::move(star));
    // add_to passes a rect only from inside its layout branch, so a present rect always comes with
    // a non-null layout here.
    const std::optional<RowControls> controls =
        rect ? std::optional<RowControls>(row_controls(*layout, *rect)) : std::nullopt;
    host::AccessNode& edit =
        row.add(node(host::AccessRole::Button, row_id(p, "edit"), "Edit connection", {host::AccessAction::Press}));
    if (controls) edit.bounds = controls->edit;
    // Without a ready transport no Connect node is made at all, matching draw_row, which records
    // no connect hit region for such a row.
    if (is_ready(availability)) {
        host::AccessNode& connect =
            row.add(node(host::AccessRole::Button, row_id(p, "connect"), "Connect", {host::AccessAction::Press}));
        if (controls) connect.bounds = controls->trailing;
    }
    return row;
}

}  // namespace

// Builds the new rows in the profiles' order. Each profile first tries the row at the same
// position, which covers an unchanged order cheaply, then the old by_id_ map. A found row is moved
// over only if it still holds a node and its profile compares equal; otherwise the new row carries
// just the profile and gets its node made in add_to.
void ListAccessRows::rematch(const std::vector<ConnectionProfile>& profiles) {
    std::vector<Row> next(profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const ConnectionProfile& p = profiles[i];
        Row* kept = nullptr;
        // Checked before the map so that, with a repeated identifier, the row at the same position
        // is preferred over the first one.
        if (i < rows_.size() && rows_[i].profile.id == p.id) {
            kept = &rows_[i];
        } else if (const auto found = by_id_.find(p.id); found != by_id_.end()) {
            kept = &rows_[found->second];
        }
        // A row taken already (a repeated identifier) has no node left.
        if (kept && kept->node && kept->profile == p) {
            next[i] = std::move(*kept);
        } else {
            next[i].profile = p;
        }
    }
    // rows_ is replaced wholesale, so every index in by_id_ is now stale and must be rebuilt
    // below.
    rows_ = std::move(next);
    by_id_.clear();
    by_id_.reserve(rows_.size());
    // emplace does not overwrite, so for identifiers [a, b, a] the map keeps a at index 0, the
    // first of the repeat.
    for (std::size_t i = 0; i < rows_.size(); ++i) by_id_.emplace(rows_[i].profile.id, i);
}

// Nothing for an absent id or one no row holds; otherwise the row index, which is also the index
// into the profile list.
std::optional<std::size_t> ListAccessRows::index_of(const std::optional<ConnectionId>& id) const {
    if (!id) return std::nullopt;
    const auto found = by_id_.find(*id);
    return found == by_id_.end() ? std::nullopt : std::optional<std::size_t>(found->second);
}

// The first call always takes the revision branch, since profiles_revision_ starts empty, and goes
// through rematch.
void ListAccessRows::follow(const ProfileList& profiles, LiveSessionGate live_sessions) {
    if (profiles_revision_ != profiles.revision()) {
        // The change list is asked for only with a known earlier revision and an unchanged count;
        // any other case yields none and leads to a full rematch.
        const auto changed = profiles_revision_ && rows_.size() == profiles.size()
                                 ? profiles.changed_since(*profiles_revision_)
                                 : std::nullopt;
        // A profile that took another identifier is looked for anew.
        const bool same_ids = changed && std::all_of(changed->begin(), changed->end(), [&](std::size_t i) {
                                  // With 5 rows and changed indexes {2}, only row 2's identifier
                                  // is compared; a differing one sends everything through rematch.
                                  return rows_[i].profile.id == profiles[i].id;
                              });
        if (same_ids) {
            for (const std::size_t i : *changed) {
                // A reported index whose content is equal keeps its node, so a no-op edit costs
                // nothing.
                if (rows_[i].profile == profiles[i]) continue;
                rows_[i].profile = profiles[i];
                rows_[i].node.reset();
            }
        } else {
            rematch(profiles.items());
        }
        profiles_revision_ = profiles.revision();
    }
    // The gate feeds transport availability, which decides each row's description and whether it
    // has a Connect child, so every node is cleared.
    if (live_sessions_ != live_sessions) {
        for (Row& row : rows_) row.node.reset();
        live_sessions_ = live_sessions;
    }
}

// follow runs first so rows_ lines up with the profile indexes that content.order holds.
// same_layout compares against the layout of the previous call, and a missing layout matches only
// a missing one.
void ListAccessRows::add_to(host::AccessNode& list, const ListContent& content, const ProfileList& profiles,
                            const ListLayout* layout, const ListScroll& scroll) {
    follow(profiles, live_session_gate());
    const bool same_layout = layout ? layout_ == *layout : !layout_;
    const std::optional<std::size_t> selected = index_of(content.selection);
    const std::optional<std::size_t> connected = index_of(content.connected);

    list.children.reserve(list.children.size() + content.order.size());
    for (std::size_t i = 0; i < content.order.size(); ++i) {
        const std::size_t index = content.order[i];
        Row& row = rows_[index];
        // Comparing an optional index with an index is true only when the optional is engaged and
        // equal.
        const bool is_selected = selected == index;
        const bool is_connected = connected == index;
        std::optional<host::Rect> bounds;
        if (layout) {
            const host::Rect r = row_rect(*layout, scroll, i);
            // Bounds go only to rows overlapping the viewport: with a viewport from 100 to 500, a
            // row spanning 480 to 560 gets bounds, one spanning 500 to 580 does not.
            if (r.y1 > layout->viewport.y0 && r.y0 < layout->viewport.y1) bounds = r;
        }
        // A changed layout matters only for rows with bounds, since the child controls' rects come
        // from its widths and compact flag.
        if (!row.node || row.selected != is_selected || row.connected != is_connected || row.bounds != bounds ||
            (bounds && !same_layout)) {
            row.selected = is_selected;
            row.connected = is_connected;
            row.bounds = bounds;
            const Presence shown = shown_presence(row.profile, content.connected);
            row.node =
                std::make_shared<const host::AccessNode>(row_node(row.profile, is_selected, shown, bounds, layout));
        }
        // The same node is shared with the previous tree when nothing above changed.
        list.children.push_shared(row.node);
    }
    // Stored for the next call's same_layout check.
    layout_ = layout ? std::optional<ListLayout>(*layout) : std::nullopt;
}

}  // namespace remote
