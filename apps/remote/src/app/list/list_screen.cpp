/*
 * Keeps the list screen's state between frames and answers keyboard, search, drawing,
 * accessibility and control-socket requests from it. Each request starts from visible_order, whose
 * cache is keyed by profile revision and search and is patched through changed_since when only
 * some profiles changed. Scrolling to a row needs layout_, which only draw sets, so such calls
 * before the first drawing do nothing. The subtitle is cached on revision, live-session gate and
 * connected id.
 */
#include "app/list/list_screen.h"

#include <algorithm>

#include "app/list/list_accessibility.h"
#include "app/list/list_control.h"
#include "app/list/visible_profiles.h"
#include "doc/availability.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

// Cached at revision 7, same search, list now at 9: if changed_since(7) reports indexes, the order
// is patched and stamped 9, so the check below passes and the patched order is returned. A changed
// search or an unreported change rebuilds it in full. The caller receives a copy.
std::vector<std::size_t> ListScreen::visible_order(const ProfileList& profiles) const {
    if (order_cache_ && order_cache_->search == search_ && order_cache_->profiles_revision != profiles.revision()) {
        if (const auto changed = profiles.changed_since(order_cache_->profiles_revision)) {
            reorder_changed_profiles(order_cache_->order, profiles, search_, *changed);
            order_cache_->profiles_revision = profiles.revision();
        }
    }
    if (!order_cache_ || order_cache_->search != search_ || order_cache_->profiles_revision != profiles.revision())
        order_cache_ = OrderCache{profiles.revision(), search_, visible_profile_indexes(profiles, search_)};
    return order_cache_->order;
}

void ListScreen::fix_selection(const ProfileList& profiles) {
    // A selection stays when its profile exists anywhere, even while the search hides it.
    const bool exists = selection_ && std::any_of(profiles.begin(), profiles.end(),
                                                  [&](const ConnectionProfile& p) { return p.id == *selection_; });
    if (exists) return;
    auto visible = visible_profiles(profiles, search_);
    selection_ = visible.empty() ? std::nullopt : std::optional<ConnectionId>(visible.front().id);
}

void ListScreen::select_first(const ProfileList& profiles) {
    const std::vector<std::size_t> order = visible_order(profiles);
    // The front of the visible order, so the search and its ordering decide which profile that is.
    selection_ = order.empty() ? std::nullopt : std::optional<ConnectionId>(profiles[order.front()].id);
}

void ListScreen::scroll_selection_into_view(const ProfileList& profiles) {
    if (selection_) scroll_row_into_view(profiles, *selection_);
}

std::optional<ConnectionId> ListScreen::enter_target(const ProfileList& profiles) const {
    const std::vector<std::size_t> order = visible_order(profiles);
    // Nothing without a selection or without visible rows; a hidden selection falls back to the
    // first shown row.
    if (!selection_ || order.empty()) return std::nullopt;
    const bool shown =
        std::any_of(order.begin(), order.end(), [&](std::size_t i) { return profiles[i].id == *selection_; });
    return shown ? selection_ : std::optional<ConnectionId>(profiles[order.front()].id);
}

void ListScreen::scroll_row_into_view(const ProfileList& profiles, const ConnectionId& id) {
    if (!layout_) return;
    const std::vector<std::size_t> order = visible_order(profiles);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (profiles[order[i]].id == id) {
            // Clamped after moving so the offset stays within zero and the list's maximum.
            scroll_into_view(scroll_, *layout_, i);
            clamp_scroll(scroll_, *layout_, order.size());
            return;
        }
    }
}

void ListScreen::move_selection(const ProfileList& profiles, int step) {
    const std::vector<std::size_t> order = visible_order(profiles);
    if (order.empty()) return;
    // Without a selection (or with one the filter hides) the position counts as the first row.
    std::size_t at = 0;
    // The last matching row wins if an identifier repeats.
    for (std::size_t i = 0; i < order.size(); ++i)
        if (selection_ && profiles[order[i]].id == *selection_) at = i;
    const std::size_t last = order.size() - 1;
    // No wrapping: with three rows, step +1 at row 2 stays at 2, step -1 at row 0 stays at 0, and
    // any step not above zero moves up.
    const std::size_t next = step > 0 ? std::min(at + 1, last) : (at == 0 ? 0 : at - 1);
    selection_ = profiles[order[next]].id;
    scroll_selection_into_view(profiles);
}

void ListScreen::search_from_accessibility(const ProfileList& profiles, std::string text) {
    search_ = std::move(text);
    select_first(profiles);
    // Only the offset is reset; the maximum is brought up to date by clamp_scroll in the next
    // draw.
    scroll_.offset = 0;
}

bool ListScreen::wheel(const host::WheelEvent& wheel) {
    return scroll_by_wheel(scroll_, wheel);
}

const std::string& ListScreen::subtitle(const ProfileList& profiles, const std::vector<std::size_t>& order,
                                        const std::optional<ConnectionId>& connected) {
    const LiveSessionGate live = live_session_gate();
    // Any one of revision, gate or connected id changing rebuilds the text.
    if (!subtitle_cache_ || subtitle_cache_->profiles_revision != profiles.revision() ||
        subtitle_cache_->live_sessions != live || subtitle_cache_->connected != connected)
        subtitle_cache_ = SubtitleCache{profiles.revision(), live, connected,
                                        list_subtitle(ListContent{profiles, order, selection_, connected})};
    return subtitle_cache_->text;
}

void ListScreen::draw(host::Scene& scene, const host::TextRenderer& text, const host::Rect& area,
                      const ProfileList& profiles, const std::optional<ConnectionId>& connected,
                      host::TextInput& search_input, host::Point pointer, HitRegions& regions) {
    const std::vector<std::size_t> order = visible_order(profiles);
    // The layout is recomputed on every draw and is what later scroll, accessibility and control
    // calls use.
    layout_ = list_layout(area, text, !sync_line_.empty());
    // Height of the viewport drawn over from below: viewport bottom 700, area bottom 720, covered
    // 60 gives 700 minus 660, so 40; never negative.
    layout_->covered_bottom = std::max(0.0, layout_->viewport.y1 - (area.y1 - covered_bottom_));
    draw_list_screen(
        scene, text, host::ColorTokens::dark(), *layout_,
        ListContent{profiles, order, selection_, connected, subtitle(profiles, order, connected), sync_line_}, scroll_,
        search_input, pointer, regions);
}

void ListScreen::add_access_nodes(host::AccessNode& root, const ProfileList& profiles,
                                  const std::optional<ConnectionId>& connected, bool search_focused,
                                  ListAccessRows* kept) const {
    const std::vector<std::size_t> order = visible_order(profiles);
    // The method is const, so without a kept set this local one makes every row afresh and is
    // dropped afterwards.
    ListAccessRows fresh;
    add_list_access_nodes(root, ListContent{profiles, order, selection_, connected, {}, sync_line_}, search_,
                          search_focused, layout_ ? &*layout_ : nullptr, scroll_, kept ? *kept : fresh, profiles);
}

std::string ListScreen::control_json(const ProfileList& profiles, bool search_focused) const {
    const std::vector<std::size_t> order = visible_order(profiles);
    // No connected id and no subtitle are passed, as the JSON reports neither.
    return list_json(ListContent{profiles, order, selection_, std::nullopt, {}, sync_line_},
                     layout_ ? &*layout_ : nullptr, scroll_, search_, search_focused);
}

}  // namespace remote
