/*
 * Turns application state into JSON text for the control socket: the profile list, a snapshot of
 * the interface and shown session, and the SSH terminal's screen. Each public function makes a
 * fresh json::Output, writes one top-level value through its writer with keys in a fixed order,
 * and returns the text. The helpers write the shared pieces: an optional connection id, a cell
 * colour, an attribute set and a row split into style runs. Absent data is written as null so the
 * key still appears, except in terminal_json, whose screen-only keys are left out entirely when
 * there is no screen.
 */
#include "app/control/control_state.h"

#include <cmath>
#include <cstdio>
#include <span>
#include <utility>

#include "platform/json/json_writer.h"
#include "vt/cell_text.h"

namespace remote {
namespace {

// The key is always followed by a value: the id's text form, or null when there is none.
void optional_id(::json::Writer& w, const std::optional<ConnectionId>& id) {
    if (id) {
        ::json::write_text(w, id->to_string());
    } else {
        w.Null();
    }
}

// Picks the name by the variant's alternative index, so the array must hold one name for each
// alternative of PendingConfirmation, in declaration order.
std::string_view confirmation_kind_name(const PendingConfirmation& pending) {
    constexpr std::string_view names[] = {"ConfirmConnect", "ConfirmDelete", "ConfirmTrustKey", "ConfirmForgetKey"};
    return names[pending.index()];
}

// "default", a palette index, or "#rrggbb".
void write_color(::json::Writer& w, CellColor color) {
    // A palette index wins over an RGB value, and a colour with neither is "default"; for 8-bit
    // components r=255, g=0, b=128 gives "#ff0080", and the buffer of 8 holds '#', six hex digits
    // and the terminator.
    if (const auto index = color.index()) {
        w.Uint(*index);
    } else if (const auto rgb = color.rgb_value()) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", rgb->r, rgb->g, rgb->b);
        ::json::write_text(w, text);
    } else {
        ::json::write_text(w, "default");
    }
}

// Names come out in the table's order whatever the bit order: bold plus italic is
// ["bold","italic"], zero attributes give [], and bits missing from the table are not written.
void write_attrs(::json::Writer& w, std::uint16_t attrs) {
    static constexpr std::pair<std::uint16_t, const char*> kNames[] = {
        {cell_attr::kBold, "bold"},           {cell_attr::kFaint, "faint"},   {cell_attr::kItalic, "italic"},
        {cell_attr::kUnderline, "underline"}, {cell_attr::kBlink, "blink"},   {cell_attr::kInverse, "inverse"},
        {cell_attr::kInvisible, "invisible"}, {cell_attr::kStrike, "strike"},
    };
    w.StartArray();
    for (const auto& [bit, name] : kNames)
        if ((attrs & bit) != 0) ::json::write_text(w, name);
    w.EndArray();
}

// The row as runs of cells with one pen: where each starts, how many cells it covers, its text
// (combining marks included, the second halves of wide characters left out), colours and
// attributes.
void write_runs(::json::Writer& w, std::span<const TerminalCell> cells) {
    w.StartArray();
    // Each pass covers at least one cell and start jumps to the run's end; styles A A B give {col
    // 0, cells 2} then {col 2, cells 1}, and an empty row gives [].
    for (std::size_t start = 0; start < cells.size();) {
        std::size_t end = start + 1;
        while (end < cells.size() && cells[end].style == cells[start].style) ++end;
        std::string text;
        for (std::size_t i = start; i < end; ++i) append_cell_text(text, cells[i]);
        w.StartObject();
        w.Key("col");
        w.Uint64(start);
        w.Key("cells");
        w.Uint64(end - start);
        w.Key("text");
        ::json::write_text(w, text);
        w.Key("fg");
        // Colours and attributes are read from the run's first cell, which matches every other
        // cell in the run.
        write_color(w, cells[start].style.fg);
        w.Key("bg");
        write_color(w, cells[start].style.bg);
        w.Key("attrs");
        write_attrs(w, cells[start].style.attrs);
        w.EndObject();
        start = end;
    }
    w.EndArray();
}

}  // namespace

// One object per profile in the list's order, with the enums written through document_value; an
// empty list gives [].
std::string profiles_json(const std::vector<ConnectionProfile>& profiles) {
    ::json::Output out;
    ::json::Writer& w = out.writer();
    w.StartArray();
    for (const ConnectionProfile& p : profiles) {
        w.StartObject();
        w.Key("id");
        ::json::write_text(w, p.id.to_string());
        w.Key("name");
        ::json::write_text(w, p.name);
        w.Key("host");
        ::json::write_text(w, p.host);
        w.Key("port");
        w.Uint(p.port);
        w.Key("user");
        ::json::write_text(w, p.user);
        w.Key("kind");
        ::json::write_text(w, document_value(p.kind));
        w.Key("auth");
        ::json::write_text(w, document_value(p.auth));
        w.Key("last_used");
        ::json::write_text(w, p.last_used);
        w.Key("presence");
        ::json::write_text(w, document_value(p.presence));
        w.Key("group");
        ::json::write_text(w, p.group);
        w.Key("favorite");
        w.Bool(p.favorite);
        w.EndObject();
    }
    w.EndArray();
    return out.text();
}

std::string state_json(const StateFacts& facts) {
    ::json::Output out;
    ::json::Writer& w = out.writer();
    w.StartObject();
    w.Key("view");
    ::json::write_text(w, view_name(facts.view));
    w.Key("view_connection");
    // Only the edit form and the session view carry a connection; any other view writes null here.
    if (const auto* edit = std::get_if<view::EditForm>(&facts.view)) {
        ::json::write_text(w, edit->connection_id.to_string());
    } else if (const auto* session = std::get_if<view::Session>(&facts.view)) {
        ::json::write_text(w, session->connection_id.to_string());
    } else {
        w.Null();
    }
    w.Key("active_session");
    optional_id(w, facts.active_session);
    w.Key("status");
    if (facts.status) {
        w.StartObject();
        w.Key("kind");
        ::json::write_text(w, session_status_name(facts.status->kind));
        w.Key("sentence");
        ::json::write_text(w, facts.status->sentence);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("notice");
    if (facts.notice) {
        ::json::write_text(w, *facts.notice);
    } else {
        w.Null();
    }
    w.Key("pending_confirmation");
    if (facts.confirmation) {
        w.StartObject();
        w.Key("kind");
        ::json::write_text(w, confirmation_kind_name(*facts.confirmation));
        w.Key("connection");
        ::json::write_text(w, confirmation_id(*facts.confirmation).to_string());
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("selection");
    optional_id(w, facts.selection);
    w.Key("search");
    ::json::write_text(w, facts.search_text);
    w.Key("pending_operation");
    ::json::write_text(w, facts.pending);
    w.Key("session_identity");
    w.Uint64(facts.session_identity);
    w.Key("profiles");
    w.Uint64(facts.profile_count);
    // From here on the keys describe the session view as shown, whatever the view kind.
    const SessionViewState& shown = facts.session_view;
    w.Key("device_frame");
    if (shown.device_frame) {
        w.StartObject();
        w.Key("width");
        w.Uint(shown.device_frame->width);
        w.Key("height");
        w.Uint(shown.device_frame->height);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("device_frames");
    w.Uint64(shown.device_frames_taken);
    w.Key("vnc_encoding");
    if (shown.vnc_encoding) {
        const VncEncodingReport& e = *shown.vnc_encoding;
        w.StartObject();
        w.Key("plan");
        ::json::write_text(w, e.plan);
        w.Key("bytes_per_second");
        // Null when no rate is known or it is NaN or infinite, since JSON has no form for those
        // values.
        if (e.bytes_per_second && std::isfinite(*e.bytes_per_second)) {
            w.Double(*e.bytes_per_second);
        } else {
            w.Null();
        }
        w.Key("rectangles");
        w.StartObject();
        w.Key("zrle");
        w.Uint64(e.zrle);
        w.Key("tight");
        w.Uint64(e.tight);
        w.Key("tight_jpeg");
        w.Uint64(e.tight_jpeg);
        w.Key("other");
        w.Uint64(e.other);
        w.EndObject();
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("fit");
    w.Bool(shown.fit_to_window);
    w.Key("fullscreen");
    w.Bool(shown.fullscreen);
    w.Key("drawn_image");
    // The rectangle goes out as its top-left corner and its size, with width and height taken from
    // the corners.
    if (shown.drawn_image) {
        const host::Rect& r = *shown.drawn_image;
        w.StartObject();
        w.Key("x");
        w.Double(r.x0);
        w.Key("y");
        w.Double(r.y0);
        w.Key("width");
        w.Double(r.width());
        w.Key("height");
        w.Double(r.height());
        w.EndObject();
    } else {
        w.Null();
    }
    w.EndObject();
    return out.text();
}

std::string terminal_json(const TerminalScreen* screen, const TerminalViewFacts& view) {
    ::json::Output out;
    ::json::Writer& w = out.writer();
    w.StartObject();
    w.Key("rows");
    w.StartArray();
    // Rows are written only with a screen; without one the array stays empty.
    if (screen) {
        for (std::size_t r = 0; r < screen->row_count(); ++r) {
            std::string line;
            for (const TerminalCell& cell : screen->row(r)) append_cell_text(line, cell);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            ::json::write_text(w, line);
        }
    }
    w.EndArray();
    w.Key("cursor");
    if (screen) {
        w.StartObject();
        w.Key("row");
        w.Uint64(screen->cursor_row());
        w.Key("col");
        w.Uint64(screen->cursor_col());
        w.Key("visible");
        w.Bool(screen->modes().cursor_visible);
        w.EndObject();
    } else {
        w.Null();
    }
    // Without a screen these keys are left out, not set to null, so a reader must check that they
    // are present.
    if (screen) {
        w.Key("columns");
        w.Uint64(screen->columns());
        w.Key("lines");
        w.Uint64(screen->row_count());
        w.Key("title");
        ::json::write_text(w, screen->title());
        w.Key("alternate");
        w.Bool(screen->alternate_screen());
        w.Key("scrollback");
        w.Uint64(screen->scrollback_size());
        w.Key("scroll_offset");
        w.Uint64(view.scroll_offset);
        w.Key("font_size");
        w.Double(view.font_size);
        w.Key("cells");
        w.StartArray();
        // One run array per row, in the same order as "rows", so both arrays have the same length.
        for (std::size_t r = 0; r < screen->row_count(); ++r) write_runs(w, screen->row(r));
        w.EndArray();
    }
    w.EndObject();
    return out.text();
}

}  // namespace remote
