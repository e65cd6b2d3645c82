#pragma once
// The connection list screen: its geometry, scrolling and drawing. Pure over what it is given;
// RemoteApp keeps the state and records the hit regions it returns.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/hit_regions.h"
#include "doc/availability.h"
#include "doc/profile.h"
#include "host/sync/sync_summary.h"
#include "host/ui/input/events.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/text_input.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

inline constexpr double kRowMinHeight = 72;
inline constexpr double kCompactRowMinHeight = 116;
inline constexpr double kCompactBelowWidth = 620;  // times the text renderer's scale factor
inline constexpr double kRowGap = 8;
inline constexpr double kWheelLineStep = 48;
inline constexpr double kFullTitleWidth = 520;

struct ListScroll {
    double offset = 0;
    double max = 0;
};

// Where the list screen's parts go inside the list pane.
struct ListLayout {
    host::Rect pane;
    host::Rect header;
    host::Rect new_button;
    host::Rect import_button;  // left of "+ New"
    host::Rect search;
    host::Rect viewport;   // the rows scroll inside it
    host::Rect sync_line;  // the header's last line; empty without one
    // The viewport's lower part that something drawn over the list hides; the rows scroll
    // far enough to clear it.
    double covered_bottom = 0;
    double row_height = kRowMinHeight;
    double edit_width = 0;      // each row's "Edit" button
    double trailing_width = 0;  // each row's "Connect" button or availability pill
    bool compact = false;
    bool operator==(const ListLayout&) const = default;
};

// With a sync line the header is one line taller.
ListLayout list_layout(const host::Rect& pane, const host::TextRenderer& text, bool sync_line = false);

// What the list shows: the cached profiles, the visible order, the selection, and the profile
// whose session is connected (shown online).
struct ListContent {
    const std::vector<ConnectionProfile>& profiles;
    const std::vector<std::size_t>& order;
    std::optional<ConnectionId> selection;
    std::optional<ConnectionId> connected;
    // list_subtitle(this) worked out before, when the caller keeps it; else worked out here.
    std::string_view subtitle = {};
    // sync_line of the host's summary; nothing drawn when empty.
    std::string_view sync_line = {};
};

Presence shown_presence(const ConnectionProfile& profile, const std::optional<ConnectionId>& connected);

// "Remote Machines" from 520 logical pixels of pane width, else "Remote".
std::string_view list_title(double pane_width);
// "Import SSH config" from 520 logical pixels of pane width, else "Import".
std::string_view import_button_label(double pane_width);
// "{n} saved · {m} online", or with " · {k} connectable here" when not every profile is ready.
std::string list_subtitle(const ListContent& content);
// "Synced with {n} devices" ("1 device"), or the problem; empty when synchronisation is off.
std::string sync_line(const host::SyncSummary& summary);
// "Orvi device " and the node's first 12 characters; else [user@]host[:port].
std::string target_summary(const ConnectionProfile& profile);

inline constexpr std::string_view kEmptyHeading = "No machines yet";
inline constexpr std::string_view kEmptyLine = "Add one to reach it over SSH, VNC, or the Orvi relay.";
inline constexpr std::string_view kNoMatch = "No machines match your search.";

// How many rows end below the viewport, and the hint that says so ("↓ 3 more").
std::size_t rows_below(const ListLayout& layout, const ListScroll& scroll, std::size_t rows);
std::string more_rows_label(std::size_t below);

// Height of `rows` rows with their gaps.
double rows_height(const ListLayout& layout, std::size_t rows);
// The row's rectangle on screen at the current offset.
host::Rect row_rect(const ListLayout& layout, const ListScroll& scroll, std::size_t index);
void clamp_scroll(ListScroll& scroll, const ListLayout& layout, std::size_t rows);
void scroll_into_view(ListScroll& scroll, const ListLayout& layout, std::size_t index);
// Pixel deltas move by their amount, line deltas by 48 per line; true when the offset changed.
bool scroll_by_wheel(ListScroll& scroll, const host::WheelEvent& wheel);

// The star of a row drawn at `row`.
host::Rect star_rect(const host::Rect& row);

// The controls at the right end of a row drawn at `row`.
struct RowControls {
    host::Rect trailing;  // "Connect" or the availability pill
    host::Rect edit;
};
RowControls row_controls(const ListLayout& layout, const host::Rect& row);

// Draws the screen, clamps the scroll and records its hit regions in drawing order.
void draw_list_screen(host::Scene& scene, const host::TextRenderer& text, const host::ColorTokens& tokens,
                      const ListLayout& layout, const ListContent& content, ListScroll& scroll, host::TextInput& search,
                      host::Point pointer, HitRegions& regions);

}  // namespace remote
