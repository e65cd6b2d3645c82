#pragma once
// The connection list screen's state: the selection, the search, the scroll and the layout of
// the last drawing, with the visible order and the subtitle kept while nothing they come from
// changes. The profiles themselves belong to the application and are passed in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/hit_regions.h"
#include "app/list/list_access_rows.h"
#include "app/list/list_view.h"
#include "app/profile_list.h"
#include "host/ui/access/access_node.h"
#include "host/ui/widgets/text_input.h"

namespace remote {

class ListScreen {
public:
    const std::optional<ConnectionId>& selection() const { return selection_; }
    void select(std::optional<ConnectionId> id) { selection_ = std::move(id); }
    const std::string& search() const { return search_; }
    void set_search(std::string text) { search_ = std::move(text); }
    const ListScroll& scroll() const { return scroll_; }
    const std::optional<ListLayout>& layout() const { return layout_; }
    // The line under the heading about synchronisation with other devices; empty for none.
    void set_sync_line(std::string line) { sync_line_ = std::move(line); }
    // How much of the screen's bottom is drawn over from above the list.
    void set_covered_bottom(double height) { covered_bottom_ = height; }
    const std::string& sync_line() const { return sync_line_; }

    // The profiles the list shows, in order (indexes into `profiles`).
    std::vector<std::size_t> visible_order(const ProfileList& profiles) const;
    // A selection whose profile is gone moves to the first visible profile.
    void fix_selection(const ProfileList& profiles);
    // The first visible profile, or none.
    void select_first(const ProfileList& profiles);
    // Moves the selection one visible row down (step > 0) or up, and scrolls to it.
    void move_selection(const ProfileList& profiles, int step);
    void scroll_selection_into_view(const ProfileList& profiles);
    void scroll_row_into_view(const ProfileList& profiles, const ConnectionId& id);
    // What Enter connects to: the selection while the search shows it, else the first row shown;
    // nothing without a selection.
    std::optional<ConnectionId> enter_target(const ProfileList& profiles) const;
    // Search text set by assistive technology: the first match is selected, the list scrolls to
    // the top.
    void search_from_accessibility(const ProfileList& profiles, std::string text);
    // True when the scroll moved.
    bool wheel(const host::WheelEvent& wheel);

    void draw(host::Scene& scene, const host::TextRenderer& text, const host::Rect& area, const ProfileList& profiles,
              const std::optional<ConnectionId>& connected, host::TextInput& search_input, host::Point pointer,
              HitRegions& regions);
    // `kept` holds the row nodes of the last tree to reuse; without it every row is made afresh.
    void add_access_nodes(host::AccessNode& root, const ProfileList& profiles,
                          const std::optional<ConnectionId>& connected, bool search_focused,
                          ListAccessRows* kept = nullptr) const;
    // The list as the control socket reads it.
    std::string control_json(const ProfileList& profiles, bool search_focused) const;

private:
    const std::string& subtitle(const ProfileList& profiles, const std::vector<std::size_t>& order,
                                const std::optional<ConnectionId>& connected);

    std::optional<ConnectionId> selection_;
    std::string search_;
    ListScroll scroll_;
    std::optional<ListLayout> layout_;  // from the last drawing
    std::string sync_line_;
    double covered_bottom_ = 0;
    // Drawing, accessibility and the keyboard ask for the order many times between changes.
    struct OrderCache {
        std::uint64_t profiles_revision = 0;
        std::string search;
        std::vector<std::size_t> order;
    };
    mutable std::optional<OrderCache> order_cache_;
    // The subtitle counts every profile's availability, which follows the environment.
    struct SubtitleCache {
        std::uint64_t profiles_revision = 0;
        LiveSessionGate live_sessions = LiveSessionGate::Closed;
        std::optional<ConnectionId> connected;
        std::string text;
    };
    std::optional<SubtitleCache> subtitle_cache_;
};

}  // namespace remote
