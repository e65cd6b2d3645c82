/*
 * Lays out and paints the connection list and holds the geometry the other list files reuse.
 * list_layout derives the header, buttons, search field, viewport and row height from the pane and
 * text metrics; row_rect, row_controls and star_rect then place rows and controls from that layout
 * and the scroll offset, so drawing, hit regions, accessibility bounds and control JSON agree.
 * draw_list_screen draws the header and search, clamps the scroll, then draws only the rows
 * reaching into the viewport, each through the scene's retained drawing keyed by row_key. The
 * scroll helpers keep the offset within zero and a maximum that leaves out the covered bottom.
 */
#include "app/list/list_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "host/ui/input/utf8.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"

namespace remote {
namespace {

constexpr double kPad = 24;       // around the screen
constexpr double kRowPad = 14;    // inside a row, vertically
constexpr double kRowInset = 16;  // inside a row, horizontally
constexpr double kTitleSize = 24;
constexpr double kSubtitleSize = 13;
constexpr double kNameSize = 15;
constexpr double kDetailSize = 12;
constexpr double kBadgeSize = 11;
constexpr double kButtonHeight = 32;
constexpr double kSearchHeight = 38;
constexpr double kTextColumn = 64;  // after the star and the dot
constexpr std::size_t kNodeChars = 12;
// The trailing slot is as wide as the widest of these labels, so the controls line up on every row
// whatever the row shows.
constexpr std::array<std::string_view, 4> kTrailingLabels = {"Connect", "Needs access", "Not supported", "Fix profile"};

// The return after the switch covers a value outside the four kinds.
host::Color kind_color(ConnectionKind kind) {
    switch (kind) {
        case ConnectionKind::Ssh: return host::hex(0x2F7D5B);
        case ConnectionKind::Vnc: return host::hex(0x6E4FC2);
        case ConnectionKind::Rdp: return host::hex(0x6B7280);
        case ConnectionKind::Orvi: return host::hex(0x1F7A99);
    }
    return host::hex(0x6B7280);
}

host::Color presence_color(Presence presence, const host::ColorTokens& tokens) {
    switch (presence) {
        case Presence::Online: return tokens.success;
        case Presence::Offline: return tokens.danger;
        case Presence::Unknown: return tokens.text_muted;
    }
    return tokens.text_muted;
}

// Measured at each layout, since button width follows the text renderer's metrics.
double trailing_width(const host::TextRenderer& text) {
    double width = 0;
    for (std::string_view label : kTrailingLabels) width = std::max(width, host::button_width(text, label));
    return width;
}

// A five-pointed star inscribed in `box`.
void draw_star(host::Scene& scene, const host::Rect& box, bool filled, host::Color color) {
    // Ten points alternate between the outer and inner radius, starting at the top and turning a
    // tenth of a full circle each; a 24-wide box gives an outer radius of 10 and an inner one of
    // 4.5.
    const host::Point c = box.center();
    const double outer = box.width() / 2 - 2;
    const double inner = outer * 0.45;
    std::array<host::Point, 10> points;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double angle = -M_PI / 2 + static_cast<double>(i) * M_PI / 5;
        points[i] = {c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
    }
    if (filled) {
        scene.fill_polygon(points, color);
        return;
    }
    // The modulo joins the last point back to the first, closing the outline.
    for (std::size_t i = 0; i < points.size(); ++i)
        scene.stroke_line(points[i], points[(i + 1) % points.size()], 1.4, color);
}

// Where a row's parts go; the same for drawing and for the hit regions.
struct RowPlaces {
    host::Rect star;
    host::Rect trailing;
    host::Rect edit;
    double line1_y = 0;
    double line1_h = 0;
    double line2_y = 0;
    double controls_y = 0;
};

// A compact row starts its text kRowPad below the top and moves the star to the first line's
// centre; a wide row centres the two-line block. Row height 72 with lines of 18 and 15 gives a
// block of 37 and a top 17.5 below the row's top.
RowPlaces row_places(const host::TextRenderer& text, const ListLayout& layout, const host::Rect& row) {
    RowPlaces at;
    at.line1_h = text.measure("Ag", kNameSize, host::kWeightSemibold).height();
    const double line2_h = text.measure("Ag", kDetailSize).height();
    const double block = at.line1_h + 4 + line2_h;
    const double top = layout.compact ? row.y0 + kRowPad : row.y0 + (row.height() - block) / 2;
    at.line1_y = top;
    at.line2_y = top + at.line1_h + 4;
    const host::Rect star = star_rect(row);
    at.star = layout.compact ? host::Rect::from_size(star.x0, at.line1_y + (at.line1_h - 24) / 2, 24, 24) : star;
    // Right end: the trailing control and Edit, each of a fixed width so rows line up.
    const RowControls controls = row_controls(layout, row);
    at.trailing = controls.trailing;
    at.edit = controls.edit;
    // The compact layout puts the last-used label on this line, beside the buttons.
    at.controls_y = controls.edit.y0;
    return at;
}

// Everything one row shows, apart from where it is.
struct RowLook {
    const ConnectionProfile& profile;
    Presence presence;
    TransportAvailability availability;
    std::string detail;  // the target summary and the group
    bool selected = false;
    bool hovered = false;
    bool trailing_hovered = false;
    bool edit_hovered = false;
};

// Names everything paint_row shows, for the scene to keep the drawn row by.
std::string row_key(const RowLook& look, const ListLayout& layout, const host::Rect& row, double scale) {
    const ConnectionProfile& p = look.profile;
    std::string key = "remote.row\x1f";
    for (std::string_view part :
         {std::string_view(p.name), std::string_view(look.detail), std::string_view(p.last_used),
          document_value(p.kind),
          is_ready(look.availability) ? std::string_view("Connect") : availability_row_control(look.availability)}) {
        host::append_key(key, part);
    }
    for (bool flag :
         {p.favorite, look.selected, look.hovered, look.trailing_hovered, look.edit_hovered, layout.compact})
        key += flag ? '1' : '0';
    key += static_cast<char>('0' + static_cast<int>(look.presence));
    for (double v : {row.width(), row.height(), scale}) host::append_key(key, v);
    return key;
}

// Paints the card, star, presence dot, name with its kind badge, detail line, last-used label and
// the two controls.
void paint_row(host::Scene& scene, const host::TextRenderer& text, const host::ColorTokens& tokens,
               const ListLayout& layout, const RowLook& look, const host::Rect& row, const RowPlaces& at) {
    const ConnectionProfile& profile = look.profile;
    host::draw_card(scene, row, tokens, {.highlighted = look.selected, .hovered = look.hovered});
    draw_star(scene, at.star, profile.favorite, profile.favorite ? tokens.warning : tokens.text_muted);

    // The dot sits between the star, which spans 12 to 36 from the row's left, and the text column
    // at 64.
    const host::Rect dot = host::Rect::from_size(row.x0 + 46, at.star.center().y - 5, 10, 10);
    if (look.presence == Presence::Online) {
        scene.fill_rounded_rect(dot, 5, presence_color(look.presence, tokens));
    } else {
        host::draw_outline(scene, dot, 5, presence_color(look.presence, tokens), 1.6);
    }

    const double text_x = row.x0 + kTextColumn;
    const double text_right = layout.compact ? row.x1 - kRowInset : at.trailing.x0 - 16;
    // Name, badge and detail are clipped so long text cannot run under the controls; std::max
    // keeps the clip from having negative width on narrow rows.
    scene.push_layer({text_x, row.y0, std::max(text_x, text_right), row.y1}, 1.0);
    const double name_w = text.measure(profile.name, kNameSize, host::kWeightSemibold).width;
    text.draw_at(scene, profile.name, {text_x, at.line1_y}, kNameSize, tokens.text, host::kWeightSemibold);
    const std::string_view kind = document_value(profile.kind);
    const double badge_w = host::pill_width(text, kind, kBadgeSize, host::kWeightSemibold, 7);
    const double badge_h = text.measure(kind, kBadgeSize).height() + 4;
    const host::Rect badge =
        host::Rect::from_size(text_x + name_w + 10, at.line1_y + (at.line1_h - badge_h) / 2, badge_w, badge_h);
    host::draw_pill(scene, text, badge, kind, kind_color(profile.kind), tokens.text_on_accent, kBadgeSize);
    const double detail_w = text.measure(look.detail, kDetailSize).width;
    text.draw_at(scene, look.detail, {text_x, at.line2_y}, kDetailSize, tokens.text_muted);
    scene.pop_layer();

    // The last-used label, right-aligned before the controls when it fits.
    if (!profile.last_used.empty()) {
        const host::TextMetrics used = text.measure(profile.last_used, kDetailSize);
        if (layout.compact) {
            const double y = at.controls_y + (kButtonHeight - used.height()) / 2;
            if (text_x + used.width + 16 <= at.trailing.x0)
                text.draw_at(scene, profile.last_used, {text_x, y}, kDetailSize, tokens.text_muted);
        } else {
            const double used_x = at.trailing.x0 - 16 - used.width;
            const double content_end = std::max(badge.x1, text_x + detail_w);
            if (used_x >= content_end + 16)
                text.draw_at(scene, profile.last_used, {used_x, row.center().y - used.height() / 2}, kDetailSize,
                             tokens.text_muted);
        }
    }

    // A ready row gets a Connect button; any other gets a passive pill with the availability label
    // and no hit region.
    if (is_ready(look.availability)) {
        host::draw_button(scene, text, at.trailing, "Connect", host::ButtonKind::Primary,
                          {.hovered = look.trailing_hovered}, tokens);
    } else {
        host::draw_pill(scene, text, at.trailing, availability_row_control(look.availability), tokens.surface_raised,
                        tokens.text_muted, 12);
    }
    host::draw_button(scene, text, at.edit, "Edit", host::ButtonKind::Secondary, {.hovered = look.edit_hovered},
                      tokens);
}

// Places the row, gathers its look, draws it retained and records its hit regions.
void draw_row(host::Scene& scene, const host::TextRenderer& text, const host::ColorTokens& tokens,
              const ListLayout& layout, const ListContent& content, const ConnectionProfile& profile,
              const host::Rect& row, host::Point pointer, HitRegions& regions) {
    const RowPlaces at = row_places(text, layout, row);
    std::string detail = target_summary(profile);
    // The separator and group are added only for a non-empty group.
    if (!profile.group.empty()) detail += " \u00b7 " + profile.group;
    // Hovering needs the pointer inside the viewport too, since the row may be clipped by it.
    const RowLook look{profile,
                       shown_presence(profile, content.connected),
                       transport_availability(profile),
                       std::move(detail),
                       content.selection == profile.id,
                       layout.viewport.contains(pointer) && row.contains(pointer),
                       at.trailing.contains(pointer),
                       at.edit.contains(pointer)};
    // Rows lie on the window's background; a row drawn before is shown again from the scene.
    scene.draw_retained(row_key(look, layout, row, text.scale_factor()), row, tokens.background,
                        [&](host::Scene& s) { paint_row(s, text, tokens, layout, look, row, at); });

    // The whole row first, so its controls, recorded after it, win.
    regions.add(message::Select{profile.id}, row.intersected(layout.viewport));
    regions.add(message::ToggleFavorite{profile.id}, at.star.intersected(layout.viewport));
    if (is_ready(look.availability))
        regions.add(message::RequestConnect{profile.id}, at.trailing.intersected(layout.viewport));
    regions.add(message::EditConnection{profile.id}, at.edit.intersected(layout.viewport));
}

// With profiles present only the no-match line is drawn; otherwise the heading, a line and a
// centred New connection button with its hit region. Each centred line moves y down by its height
// plus 10.
void draw_empty(host::Scene& scene, const host::TextRenderer& text, const host::ColorTokens& tokens,
                const ListLayout& layout, bool any_profiles, host::Point pointer, HitRegions& regions) {
    const host::Rect& v = layout.viewport;
    const double cx = v.center().x;
    double y = v.y0 + 48;
    auto centred = [&](std::string_view line, double size, host::Color color, int weight) {
        const host::TextMetrics m = text.measure(line, size, weight);
        text.draw_at(scene, line, {cx - m.width / 2, y}, size, color, weight);
        y += m.height() + 10;
    };
    if (any_profiles) {
        centred(kNoMatch, 15, tokens.text_muted, host::kWeightRegular);
        return;
    }
    centred(kEmptyHeading, 20, tokens.text, host::kWeightSemibold);
    centred(kEmptyLine, 14, tokens.text_muted, host::kWeightRegular);
    const double w = host::button_width(text, "+ New connection");
    const host::Rect button = host::Rect::from_size(cx - w / 2, y + 8, w, 36);
    host::draw_button(scene, text, button, "+ New connection", host::ButtonKind::Primary,
                      host::button_state(button, pointer, false), tokens);
    regions.add(message::NewConnection{}, button);
}

// Rows below the viewport fade out under a pill that counts them.
void draw_more_below(host::Scene& scene, const host::TextRenderer& text, const host::ColorTokens& tokens,
                     const ListLayout& layout, std::size_t below) {
    // Eight bands over the bottom 40 pixels rise in opacity from an eighth to full, and the pill
    // sits 28 above the viewport's bottom.
    if (below == 0) return;
    const host::Rect& v = layout.viewport;
    constexpr int kSteps = 8;
    constexpr double kFade = 40;
    for (int i = 0; i < kSteps; ++i) {
        const double y0 = v.y1 - kFade + kFade * i / kSteps;
        scene.fill_rect({v.x0, y0, v.x1, y0 + kFade / kSteps}, tokens.background.with_opacity((i + 1.0) / kSteps));
    }
    const std::string label = more_rows_label(below);
    const double w = host::pill_width(text, label);
    const host::Rect pill = host::Rect::from_size(v.center().x - w / 2, v.y1 - 28, w, 22);
    host::draw_pill(scene, text, pill, label, tokens.surface_raised, tokens.text_muted);
}

}  // namespace

// Counts from the last row upward while its bottom lies past the uncovered viewport bottom,
// stopping at the first row ending above it; partly visible rows count as below.
std::size_t rows_below(const ListLayout& layout, const ListScroll& scroll, std::size_t rows) {
    std::size_t below = 0;
    for (std::size_t i = rows; i > 0 && row_rect(layout, scroll, i - 1).y1 > layout.viewport.y1 - layout.covered_bottom;
         --i)
        ++below;
    return below;
}

std::string more_rows_label(std::size_t below) {
    return "\u2193 " + std::to_string(below) + " more";
}

// Header height is the title, 6, the subtitle, and 4 plus another subtitle line when there is a
// sync line. New is right-aligned with Import 8 to its left, both kept from starting before the
// left padding on narrow panes.
ListLayout list_layout(const host::Rect& pane, const host::TextRenderer& text, bool sync_line) {
    ListLayout layout;
    layout.pane = pane;
    const double title_h = text.measure("Ag", kTitleSize, host::kWeightBold).height();
    const double subtitle_h = text.measure("Ag", kSubtitleSize).height();
    const double x0 = pane.x0 + kPad;
    const double x1 = std::max(x0, pane.x1 - kPad);
    const double sync_h = sync_line ? 4 + subtitle_h : 0;
    layout.header = {x0, pane.y0 + kPad, x1, pane.y0 + kPad + title_h + 6 + subtitle_h + sync_h};
    if (sync_line) layout.sync_line = {x0, layout.header.y1 - subtitle_h, x1, layout.header.y1};
    const double new_w = host::button_width(text, "+ New");
    layout.new_button = host::Rect::from_size(std::max(x0, x1 - new_w), layout.header.y0, new_w, 34);
    const double import_w = host::button_width(text, import_button_label(pane.width()));
    layout.import_button =
        host::Rect::from_size(std::max(x0, layout.new_button.x0 - 8 - import_w), layout.header.y0, import_w, 34);
    // Buttons 34 high can reach below a short header, so the search starts 16 below whichever ends
    // lower.
    const double search_y = std::max(layout.header.y1, layout.new_button.y1) + 16;
    layout.search = {x0, search_y, x1, search_y + kSearchHeight};
    // The viewport runs to 16 above the pane's bottom but never above its own top.
    layout.viewport = {x0, layout.search.y1 + 16, x1, std::max(layout.search.y1 + 16, pane.y1 - 16)};

    layout.edit_width = host::button_width(text, "Edit");
    layout.trailing_width = trailing_width(text);
    layout.compact = pane.width() < kCompactBelowWidth;
    const double name_h = text.measure("Ag", kNameSize, host::kWeightSemibold).height();
    const double detail_h = text.measure("Ag", kDetailSize).height();
    const double lines = name_h + 4 + detail_h;
    // Compact rows stack text and buttons: lines of 37 give 28 plus 37 plus 12 plus 32, so 109,
    // unless the compact minimum is larger. Wide rows take the largest of the minimum, the text
    // with padding and a button with padding.
    layout.row_height = layout.compact ? std::max(kCompactRowMinHeight, 2 * kRowPad + lines + 12 + kButtonHeight)
                                       : std::max({kRowMinHeight, 2 * kRowPad + lines, 2 * kRowPad + kButtonHeight});
    return layout;
}

// The connected profile always shows as online; every other one shows its stored presence.
Presence shown_presence(const ConnectionProfile& profile, const std::optional<ConnectionId>& connected) {
    return connected == profile.id ? Presence::Online : profile.presence;
}

std::string_view list_title(double pane_width) {
    return pane_width >= kFullTitleWidth ? "Remote Machines" : "Remote";
}

std::string_view import_button_label(double pane_width) {
    return pane_width >= kFullTitleWidth ? "Import SSH config" : "Import";
}

// Disabled sync gives an empty line, so list_layout reserves no room for it; a problem text takes
// the place of the device count.
std::string sync_line(const host::SyncSummary& summary) {
    if (!summary.enabled) return {};
    if (!summary.problem.empty()) return summary.problem;
    return "Synced with " + std::to_string(summary.devices) + (summary.devices == 1 ? " device" : " devices");
}

// "5 saved · 2 online" stays short when all 5 are ready; with 4 ready it adds " · 4 connectable
// here". Presence counts the connected profile as online and readiness uses the current gate.
std::string list_subtitle(const ListContent& content) {
    std::size_t online = 0;
    std::size_t ready = 0;
    const LiveSessionGate gate = live_session_gate();
    for (const ConnectionProfile& p : content.profiles) {
        if (shown_presence(p, content.connected) == Presence::Online) ++online;
        if (is_ready(transport_availability(p, gate))) ++ready;
    }
    const std::size_t saved = content.profiles.size();
    std::string line = std::to_string(saved) + " saved \u00b7 " + std::to_string(online) + " online";
    if (ready != saved) line += " \u00b7 " + std::to_string(ready) + " connectable here";
    return line;
}

// An Orvi host is cut after 12 UTF-8 boundaries so no multi-byte character is split, with an
// ellipsis only when something was cut. Other kinds show user@ for SSH with a user, then host,
// then port when non-zero.
std::string target_summary(const ConnectionProfile& profile) {
    if (profile.kind == ConnectionKind::Orvi) {
        std::size_t end = 0;
        for (std::size_t i = 0; i < kNodeChars && end < profile.host.size(); ++i)
            end = host::utf8::next_boundary(profile.host, end);
        std::string summary = "Orvi device " + profile.host.substr(0, end);
        if (end < profile.host.size()) summary += "\u2026";
        return summary;
    }
    std::string summary;
    if (profile.kind == ConnectionKind::Ssh && !profile.user.empty()) summary = profile.user + "@";
    summary += profile.host;
    if (profile.port != 0) summary += ":" + std::to_string(profile.port);
    return summary;
}

// n rows have n minus 1 gaps between them.
double rows_height(const ListLayout& layout, std::size_t rows) {
    if (rows == 0) return 0;
    return static_cast<double>(rows) * (layout.row_height + kRowGap) - kRowGap;
}

// index counts rows in the visible order, not profile indexes.
host::Rect row_rect(const ListLayout& layout, const ListScroll& scroll, std::size_t index) {
    const double y = layout.viewport.y0 - scroll.offset + static_cast<double>(index) * (layout.row_height + kRowGap);
    return {layout.viewport.x0, y, layout.viewport.x1, y + layout.row_height};
}

double uncovered_height(const ListLayout& layout) {
    return std::max(0.0, layout.viewport.height() - layout.covered_bottom);
}

// No rows reset both offset and maximum. Otherwise a content height of 900 over an uncovered
// height of 600 gives a maximum of 300.
void clamp_scroll(ListScroll& scroll, const ListLayout& layout, std::size_t rows) {
    if (rows == 0) {
        scroll = {};
        return;
    }
    scroll.max = std::max(0.0, rows_height(layout, rows) - uncovered_height(layout));
    scroll.offset = std::clamp(scroll.offset, 0.0, scroll.max);
}

// Moves the least needed: a row above the top is aligned to the top, one past the uncovered bottom
// to that bottom; the caller clamps afterwards.
void scroll_into_view(ListScroll& scroll, const ListLayout& layout, std::size_t index) {
    const double top = static_cast<double>(index) * (layout.row_height + kRowGap);
    const double bottom = top + layout.row_height;
    if (top < scroll.offset) {
        scroll.offset = top;
    } else if (bottom > scroll.offset + uncovered_height(layout)) {
        scroll.offset = bottom - uncovered_height(layout);
    }
}

bool scroll_by_wheel(ListScroll& scroll, const host::WheelEvent& wheel) {
    // Pixel deltas are preferred over lines; both are negated, so a positive dy lowers the offset.
    const double delta = wheel.has_pixel_delta ? -wheel.pixel_dy : -wheel.line_dy * kWheelLineStep;
    const double before = scroll.offset;
    // Clamped to the maximum set by the last clamp_scroll.
    scroll.offset = std::clamp(scroll.offset + delta, 0.0, scroll.max);
    return scroll.offset != before;
}

RowControls row_controls(const ListLayout& layout, const host::Rect& row) {
    // Compact rows put the controls kRowPad above the bottom; wide rows centre them vertically.
    const double y = layout.compact ? row.y1 - kRowPad - kButtonHeight : row.center().y - kButtonHeight / 2;
    const double edit_x = row.x1 - kRowInset - layout.edit_width;
    const double trailing_x = edit_x - 8 - layout.trailing_width;
    return {host::Rect::from_size(trailing_x, y, layout.trailing_width, kButtonHeight),
            host::Rect::from_size(edit_x, y, layout.edit_width, kButtonHeight)};
}

host::Rect star_rect(const host::Rect& row) {
    // A 24-pixel square 12 in from the left, centred on the row.
    return host::Rect::from_size(row.x0 + 12, row.center().y - 12, 24, 24);
}

// Draws the header, search and buttons, records their hit regions, then the empty state or the
// visible rows with the count of rows below.
void draw_list_screen(host::Scene& scene, const host::TextRenderer& text, const host::ColorTokens& tokens,
                      const ListLayout& layout, const ListContent& content, ListScroll& scroll, host::TextInput& search,
                      host::Point pointer, HitRegions& regions) {
    const host::Rect& h = layout.header;
    text.draw_at(scene, list_title(layout.pane.width()), {h.x0, h.y0}, kTitleSize, tokens.text, host::kWeightBold);
    const double title_h = text.measure("Ag", kTitleSize, host::kWeightBold).height();
    // Computed here when the content brings no cached subtitle.
    const std::string subtitle = content.subtitle.empty() ? list_subtitle(content) : std::string(content.subtitle);
    text.draw_at(scene, subtitle, {h.x0, h.y0 + title_h + 6}, kSubtitleSize, tokens.text_muted);
    if (!content.sync_line.empty()) {
        const double subtitle_h = text.measure("Ag", kSubtitleSize).height();
        text.draw_at(scene, content.sync_line, {h.x0, h.y0 + title_h + 6 + subtitle_h + 4}, kSubtitleSize,
                     tokens.text_muted);
    }
    // Recorded left to right, the order Tab follows.
    search.draw(scene, text, layout.search, tokens, tokens.background);
    regions.add(message::FocusField{TextField::Search}, layout.search);
    host::draw_button(scene, text, layout.import_button, import_button_label(layout.pane.width()),
                      host::ButtonKind::Secondary, host::button_state(layout.import_button, pointer, false), tokens);
    regions.add(message::ImportSshConfig{}, layout.import_button);
    host::draw_button(scene, text, layout.new_button, "+ New", host::ButtonKind::Primary,
                      host::button_state(layout.new_button, pointer, false), tokens);
    regions.add(message::NewConnection{}, layout.new_button);

    const std::size_t count = content.order.size();
    // Clamped before drawing so a list that shrank cannot leave the offset past its end.
    clamp_scroll(scroll, layout, count);
    if (count == 0) {
        draw_empty(scene, text, tokens, layout, !content.profiles.empty(), pointer, regions);
        return;
    }
    // Only the rows that reach into the viewport are drawn.
    const double stride = layout.row_height + kRowGap;
    // Offset 250 with a stride of 100 starts at row 2, whose top is 50 above the viewport; every
    // earlier row ends above it.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(scroll.offset / stride)));
    scene.push_layer(layout.viewport, 1.0);
    for (std::size_t i = first; i < count; ++i) {
        const host::Rect row = row_rect(layout, scroll, i);
        // Rows are in order, so the first starting at or below the viewport's bottom ends the
        // loop.
        if (row.y0 >= layout.viewport.y1) break;
        draw_row(scene, text, tokens, layout, content, content.profiles[content.order[i]], row, pointer, regions);
    }
    // Drawn inside the viewport layer, over the rows already painted.
    draw_more_below(scene, text, tokens, layout, rows_below(layout, scroll, count));
    scene.pop_layer();
}

}  // namespace remote
