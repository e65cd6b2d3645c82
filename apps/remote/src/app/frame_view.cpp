// The frame: layout, the navigation panel and its toggle, the current view and the overlays.
#include <algorithm>
#include <string>

#include "app/remote_app.h"
#include "doc/availability.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/tokens.h"

namespace remote {
namespace {

void draw_toggle_glyph(host::Scene& scene, const host::TextRenderer& text, const host::Rect& rect, bool open,
                       const host::ColorTokens& tokens) {
    if (open) {
        host::draw_text_in(scene, text, rect, "\u2039", 22, tokens.text, host::kWeightSemibold, true);
        return;
    }
    const host::Point c = rect.center();
    for (double dy : {-6.0, 0.0, 6.0}) scene.fill_rect({c.x - 9, c.y + dy - 1, c.x + 9, c.y + dy + 1}, tokens.text);
}

}  // namespace

void RemoteApp::layout(const host::Rect& bounds, double) {
    bounds_ = bounds;
    if (nav_.layout(bounds.width())) needs_redraw_ = true;
}

void RemoteApp::set_animations_suspended(bool suspended) {
    nav_.set_animations_suspended(suspended);
}

std::string RemoteApp::current_sync_line() const {
    return services_ ? sync_line(services_->sync_summary()) : std::string();
}

// The sync line changes with files arriving in the folder, not only with the document.
bool RemoteApp::needs_redraw() {
    if (poll_share() || current_status() != drawn_status_ ||
        (std::holds_alternative<view::List>(view_) && current_sync_line() != list_.sync_line()))
        needs_redraw_ = true;
    return needs_redraw_ || !image_damage_.empty();
}

host::DamagedArea RemoteApp::redraw_area() {
    if (needs_redraw_ || image_damage_.empty()) return host::DamagedArea::everywhere();
    return image_damage_;
}

void RemoteApp::draw(host::Scene& scene, host::TextRenderer& text) {
    // A frame asked for as a whole one repaints everything; otherwise the window repaints only
    // where pictures changed, and anything else found changed now waits for a whole frame.
    const bool whole = needs_redraw_;
    const bool status_moved = current_status() != drawn_status_;
    drawn_status_ = current_status();
    const double now = clock_();
    const double dt = last_draw_seconds_ ? now - *last_draw_seconds_ : 0.0;
    last_draw_seconds_ = now;
    // While the panel moves, wants_frames keeps frames coming.
    (void)nav_.advance(dt);
    // What the poll takes in is drawn by this frame, so it asks for no other, unless the frame
    // repaints only where pictures changed: then what changed now may lie outside it.
    needs_redraw_ = status_moved;
    image_damage_.clear();
    poll_session();
    if (poll_share()) needs_redraw_ = true;
    if (whole) {
        needs_redraw_ = false;
        image_damage_.clear();
    }

    hit_regions_.clear();
    for (TextField field : kTextFields) {
        host::TextInput& input = fields_[field];
        if (input.focused()) continue;
        const std::optional<std::string> model =
            field == TextField::Search ? std::optional<std::string>(list_.search()) : form_.text(field);
        if (model && *model != input.text()) input.set_text(*model);
    }

    // The host clears the window to the background of these tokens before every frame.
    const host::ColorTokens tokens = host::ColorTokens::dark();
    const bool fullscreen = std::holds_alternative<view::Session>(view_) && sessions_.view().fullscreen;
    const host::Rect area = fullscreen ? bounds_ : content_rect(bounds_, nav_);
    const std::string shown_id = std::holds_alternative<view::List>(view_) ? machine_id() : std::string();
    if (std::holds_alternative<view::List>(view_)) {
        list_.set_sync_line(current_sync_line());
        list_.set_covered_bottom(share_.strip_height(!shown_id.empty()));
        list_.draw(scene, text, area, profiles_, connected_profile(), fields_[TextField::Search], pointer_,
                   hit_regions_);
    } else if (std::holds_alternative<view::Session>(view_)) {
        draw_session_view(scene, text, area);
    } else {
        form_.draw(scene, text, area, pointer_, fields_, hit_regions_);
    }
    confirm_.draw_notice(scene, text, bounds_);
    // Who watches shows on every view; the id only with the list.
    share_.draw_strip(scene, text, area, pointer_, shown_id, hit_regions_);

    if (confirmation_open()) {
        confirm_.draw_dialog(scene, text, bounds_, pointer_, profiles_, hit_regions_);
        draw_focus_ring(scene);
    } else if (secret_.open()) {
        secret_.draw(scene, text, bounds_, pointer_);
    } else {
        if (!fullscreen) draw_navigation(scene, text);
        draw_focus_ring(scene);
    }
    // Asked while anything else is open, the consent question comes first.
    share_.draw_dialog(scene, text, bounds_, pointer_, hit_regions_);
    drop_stale_tooltip();
    if (!confirmation_open() && !secret_.open() && !share_.dialog_open())
        tooltip_.draw(scene, text, bounds_, tokens, now);
}

void RemoteApp::draw_focus_ring(host::Scene& scene) const {
    if (!key_focus_) return;
    if (const std::optional<host::Rect> at = find_stop(hit_regions_, *key_focus_, confirmation_open()))
        host::draw_focus_ring(scene, *at, host::ColorTokens::dark());
}

void RemoteApp::draw_navigation(host::Scene& scene, host::TextRenderer& text) {
    const host::ColorTokens tokens = host::ColorTokens::dark();
    const host::Rect toggle = toggle_button_rect(bounds_);
    if (nav_.narrow) {
        host::ButtonState state = host::button_state(toggle, pointer_, false);
        host::draw_button(scene, text, toggle, "", host::ButtonKind::Ghost, state, tokens);
        draw_toggle_glyph(scene, text, toggle, nav_.is_open(), tokens);
        hit_regions_.add(message::ToggleNavigation{}, toggle, TabOrder::Leading);
    }
    if (!nav_.visible()) return;
    if (nav_.narrow) scene.fill_rect(bounds_, tokens.scrim.with_opacity(kNavDimming * nav_.position));

    const host::Rect panel = panel_rect(bounds_, nav_);
    // Narrow: the panel covers the toggle, so it shows the close glyph in its place.
    const host::Rect glyph = toggle.intersected(panel);
    const auto [list, add] = nav_button_rects(bounds_, nav_);
    host::ButtonState list_state = host::button_state(list, pointer_, false);
    list_state.selected = std::holds_alternative<view::List>(view_);
    const host::ButtonState add_state = host::button_state(add, pointer_, false);

    // The panel is opaque, so it can be kept whole by everything it shows.
    std::string key = "remote.nav\x1f";
    for (double v : {panel.width(), panel.height(), list.y0 - panel.y0, text.scale_factor(),
                     static_cast<double>(list_state.hovered), static_cast<double>(list_state.selected),
                     static_cast<double>(add_state.hovered), static_cast<double>(nav_.narrow), glyph.x0 - panel.x0,
                     glyph.y0 - panel.y0, glyph.width(), glyph.height()})
        host::append_key(key, v);
    scene.draw_retained(key, panel, tokens.surface, [&](host::Scene& s) {
        s.fill_rect(panel, tokens.surface);
        host::draw_edge(s, panel, host::Edge::Right, tokens.border);
        if (nav_.narrow) draw_toggle_glyph(s, text, glyph, true, tokens);
        host::draw_button(s, text, list, "\u2261", host::ButtonKind::Ghost, list_state, tokens, 20);
        host::draw_button(s, text, add, "+", host::ButtonKind::Ghost, add_state, tokens, 20);
    });
    hit_regions_.add(message::ShowList{}, list, TabOrder::Leading);
    hit_regions_.add(message::NewConnection{}, add, TabOrder::Leading);
}

}  // namespace remote
