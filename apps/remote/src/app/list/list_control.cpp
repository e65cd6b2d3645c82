/*
 * Serialises the visible list for the control socket: one object per row in the visible order,
 * then the scroll offset and maximum, the search text and its focus, and the sync line. A row's
 * star position is the centre of the star rect placed from the row's rect, reported only when
 * there is a layout and that centre lies in the viewport, so a half-scrolled row can still report
 * its star.
 */
#include "app/list/list_control.h"

#include "platform/json/json_writer.h"

namespace remote {

std::string list_json(const ListContent& content, const ListLayout* layout, const ListScroll& scroll,
                      std::string_view search, bool search_focused) {
    ::json::Output out;
    ::json::Writer& w = out.writer();
    w.StartObject();
    w.Key("rows");
    w.StartArray();
    for (std::size_t i = 0; i < content.order.size(); ++i) {
        // content.order indexes content.profiles, so the rows come out in display order.
        const ConnectionProfile& p = content.profiles[content.order[i]];
        w.StartObject();
        w.Key("id");
        ::json::write_text(w, p.id.to_string());
        w.Key("name");
        ::json::write_text(w, p.name);
        w.Key("favorite");
        w.Bool(p.favorite);
        w.Key("selected");
        w.Bool(content.selection == p.id);
        w.Key("star");
        // Without a layout a default rect stands in, and the check below always writes null for
        // it.
        const host::Rect row = layout ? row_rect(*layout, scroll, i) : host::Rect{};
        const host::Point star = star_rect(row).center();
        if (layout && layout->viewport.contains(star)) {
            w.StartArray();
            w.Double(star.x);
            w.Double(star.y);
            w.EndArray();
        } else {
            w.Null();
        }
        w.EndObject();
    }
    w.EndArray();
    w.Key("scroll");
    w.Double(scroll.offset);
    w.Key("scroll_max");
    w.Double(scroll.max);
    w.Key("search");
    ::json::write_text(w, search);
    w.Key("search_focused");
    w.Bool(search_focused);
    w.Key("sync_line");
    // An empty sync line is written as null rather than an empty string.
    if (content.sync_line.empty()) {
        w.Null();
    } else {
        ::json::write_text(w, content.sync_line);
    }
    w.EndObject();
    return out.text();
}

}  // namespace remote
