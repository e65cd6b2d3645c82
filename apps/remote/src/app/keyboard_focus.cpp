/*
 * Turns the last drawing's hit regions into keyboard stops and moves between them. Each lookup
 * renumbers the regions with numbered, so a FocusStop matches only while its message is drawn the
 * same number of times before it. tab_stops orders and filters the stops, step_focus and
 * choice_neighbour pick the next one, and find_stop gives a stop's rectangle.
 */
#include "app/keyboard_focus.h"

#include <algorithm>

namespace remote {
namespace {

// A region with no width or height is never offered to Tab.
bool drawn(const host::Rect& rect) {
    return rect.width() > 0 && rect.height() > 0;
}

// Every region with its occurrence, in drawing order.
std::vector<TabStop> numbered(const HitRegions& regions) {
    std::vector<TabStop> out;
    out.reserve(regions.all().size());
    for (const HitRegion& region : regions.all()) {
        // Each region counts the equal messages before it: regions A, B, A get occurrences 0, 0,
        // 1.
        const auto before = std::count_if(out.begin(), out.end(),
                                          [&](const TabStop& seen) { return seen.stop.message == region.message; });
        out.push_back({FocusStop{region.message, static_cast<std::size_t>(before)}, region.rect, region.order});
    }
    return out;
}

}  // namespace

bool is_dialog_answer(const UiMessage& message) {
    return std::holds_alternative<message::ConfirmPending>(message) ||
           std::holds_alternative<message::CancelPending>(message);
}

bool is_choice(const UiMessage& message) {
    return std::holds_alternative<message::SetKind>(message) || std::holds_alternative<message::SetAuth>(message);
}

std::vector<TabStop> tab_stops(const HitRegions& regions, bool dialog_only,
                               const std::function<bool(const UiMessage&)>& chosen) {
    std::vector<TabStop> all = numbered(regions);
    // Stable, so drawing order holds within the leading group and within the content group.
    std::stable_partition(all.begin(), all.end(), [](const TabStop& r) { return r.order == TabOrder::Leading; });
    // A group is every region holding the same message alternative, whatever its value.
    auto group_has_chosen = [&](const UiMessage& member) {
        return std::any_of(all.begin(), all.end(), [&](const TabStop& r) {
            return r.stop.message.index() == member.index() && chosen(r.stop.message);
        });
    };
    std::vector<TabStop> stops;
    for (const TabStop& stop : all) {
        const UiMessage& message = stop.stop.message;
        if (!drawn(stop.rect) || (dialog_only && !is_dialog_answer(message))) continue;
        if (is_choice(message)) {
            const bool first_of_group = std::none_of(stops.begin(), stops.end(), [&](const TabStop& s) {
                return s.stop.message.index() == message.index();
            });
            // With a chosen segment in the group only that one is kept; otherwise only the first
            // drawn segment.
            if (group_has_chosen(message) ? !chosen(message) : !first_of_group) continue;
        }
        stops.push_back(stop);
    }
    return stops;
}

std::optional<TabStop> step_focus(const std::vector<TabStop>& stops, const std::optional<FocusStop>& current,
                                  bool forward) {
    if (stops.empty()) return std::nullopt;
    const auto at = std::find_if(stops.begin(), stops.end(), [&](const TabStop& s) { return s.stop == current; });
    if (at == stops.end()) return forward ? stops.front() : stops.back();
    const auto i = static_cast<std::size_t>(at - stops.begin());
    // Adding the size before subtracting keeps the unsigned index from wrapping: with 4 stops,
    // back from 0 gives (0+4-1)%4 = 3.
    return stops[forward ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size()];
}

std::optional<host::Rect> find_stop(const HitRegions& regions, const FocusStop& stop, bool dialog_only) {
    // While a dialog is open, a stop outside it counts as not drawn.
    if (dialog_only && !is_dialog_answer(stop.message)) return std::nullopt;
    for (const TabStop& seen : numbered(regions))
        if (seen.stop == stop) return seen.rect;
    return std::nullopt;
}

std::optional<TabStop> choice_neighbour(const HitRegions& regions, const FocusStop& current, int step) {
    std::vector<TabStop> group;
    for (const TabStop& seen : numbered(regions))
        if (seen.stop.message.index() == current.message.index()) group.push_back(seen);
    const auto at = std::find_if(group.begin(), group.end(), [&](const TabStop& s) { return s.stop == current; });
    if (at == group.end()) return std::nullopt;
    const auto next = (at - group.begin()) + step;
    // No wrap: stepping past the first or last segment gives none.
    if (next < 0 || next >= static_cast<std::ptrdiff_t>(group.size())) return std::nullopt;
    return group[static_cast<std::size_t>(next)];
}

}  // namespace remote
