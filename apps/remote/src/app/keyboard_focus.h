#pragma once
// The control the keyboard is on: one of the drawing's hit regions, named by its message and by
// which of the regions with that message it is, so that it outlives the redraw that records
// the regions again.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "app/hit_regions.h"

namespace remote {

struct FocusStop {
    UiMessage message;
    std::size_t occurrence = 0;  // among the regions holding an equal message, in drawing order
    bool operator==(const FocusStop&) const = default;
};

struct TabStop {
    FocusStop stop;
    host::Rect rect;
    TabOrder order = TabOrder::Content;
};

// A dialog's Confirm and Cancel: all the keyboard may act on while a dialog is open.
bool is_dialog_answer(const UiMessage& message);

// True for the segments of a selector (protocol, authentication): the group is one stop, on its
// chosen segment, and the arrow keys move within it.
bool is_choice(const UiMessage& message);

// The regions Tab visits in order: the leading ones, then the rest in drawing order. Regions
// scrolled out of sight are left out; with `dialog_only` only a dialog's answers count; of a
// selector only the segment `chosen` says (or its first, when none is).
std::vector<TabStop> tab_stops(const HitRegions& regions, bool dialog_only,
                               const std::function<bool(const UiMessage&)>& chosen);

// The stop after (or before) `current`, wrapping; the first (or last) when `current` is not
// among them.
std::optional<TabStop> step_focus(const std::vector<TabStop>& stops, const std::optional<FocusStop>& current,
                                  bool forward);

// Where the stop was drawn this time, if it was; with `dialog_only`, only a dialog's answer.
std::optional<host::Rect> find_stop(const HitRegions& regions, const FocusStop& stop, bool dialog_only = false);

// The neighbouring segment of the selector `current` belongs to, `step` segments on; none past
// either end.
std::optional<TabStop> choice_neighbour(const HitRegions& regions, const FocusStop& current, int step);

}  // namespace remote
