/*
 * Keeps the connection form's state together with its scroll position and last drawn layout, and
 * connects it to the frame's text inputs, hit regions and accessibility tree. draw() clamps the
 * scroll, moves the content rectangle up by it, paints the form inside a layer, stores the layout
 * and derives the largest scroll from it, then registers one hit region per clickable control.
 * apply() copies the form back into the inputs when an update asks for a refill and drops the
 * stored layout, which means access nodes carry no bounds until the next draw. wheel() and
 * reveal() move the scroll within the limit found by the previous draw.
 */
#include "app/form/form_screen.h"

#include <algorithm>

#include "app/form/form_access.h"
#include "core/overloaded.h"

namespace remote {
namespace {

// One wheel line scrolls by 48 units.
constexpr double kFormWheelStep = 48;
constexpr double kRevealMargin = 12;

// Every text field except Search belongs to the form.
bool is_form_field(TextField field) {
    return field != TextField::Search;
}

// What a click on a form control asks for; set-text comes only from accessibility.
std::optional<UiMessage> control_message(const FormControl& control) {
    // SetText gives no message, so it never becomes a hit region.
    return std::visit(
        Overloaded{
            [](const form_control::Focus& c) -> std::optional<UiMessage> { return message::FocusField{c.field}; },
            [](const form_control::SetKind& c) -> std::optional<UiMessage> { return message::SetKind{c.kind}; },
            [](const form_control::SetAuth& c) -> std::optional<UiMessage> { return message::SetAuth{c.auth}; },
            [](const form_control::SelectDevice& c) -> std::optional<UiMessage> {
                return message::SelectDevice{c.index};
            },
            [](const form_control::Save&) -> std::optional<UiMessage> { return message::SaveForm{}; },
            [](const form_control::Cancel&) -> std::optional<UiMessage> { return message::CancelForm{}; },
            [](const form_control::Delete& c) -> std::optional<UiMessage> { return message::RequestDelete{c.id}; },
            [](const form_control::SetText&) -> std::optional<UiMessage> { return std::nullopt; },
        },
        control);
}

}  // namespace

FormScreen::FormScreen(std::vector<DiscoveredDevice> devices) {
    form_.devices = std::move(devices);
}

// A refill overwrites every form input with the form's text and sets the Host placeholder for the
// current kind; the requested focus is passed through unchanged either way.
std::optional<TextField> FormScreen::apply(const FormUpdate& update, TextFields& fields) {
    if (update.refill_inputs) {
        // The form's shape may change: no stale bounds until the next drawing.
        layout_.reset();
        for (TextField field : kTextFields) {
            if (!is_form_field(field)) continue;
            fields[field].set_text(field_text(form_, field));
        }
        fields[TextField::Host].set_placeholder(std::string(form_placeholder(TextField::Host, form_.fields.kind)));
    }
    return update.focus;
}

void FormScreen::copy_from(TextField field, TextFields& fields) {
    if (is_form_field(field)) copy_input_into_form(form_, field, fields[field]);
}

// The input is set first and the form then reads the value back from it, so both hold the same
// text afterwards.
void FormScreen::set_text(TextField field, const std::string& text, TextFields& fields) {
    fields[field].set_text(text);
    copy_input_into_form(form_, field, fields[field]);
}

std::optional<std::string> FormScreen::text(TextField field) const {
    if (!is_form_field(field)) return std::nullopt;
    return field_text(form_, field);
}

// Pixel deltas win over line deltas, and both are negated: a line_dy of -2 scrolls down by 96. The
// result reports whether the position moved, for example false when already clamped at an end.
bool FormScreen::wheel(const host::WheelEvent& wheel) {
    const double delta = wheel.has_pixel_delta ? -wheel.pixel_dy : -wheel.line_dy * kFormWheelStep;
    const double before = scroll_;
    scroll_ = std::clamp(scroll_ + delta, 0.0, scroll_max_);
    return scroll_ != before;
}

// Control rectangles come from the scrolled drawing, so they are compared in screen positions. A
// control whose bottom is at 650 in an area ending at 600 scrolls the view by 50 + 12 = 62; the
// result is clamped to the valid range.
bool FormScreen::reveal(const host::Rect& control) {
    const double before = scroll_;
    if (control.y1 > area_.y1) scroll_ += control.y1 - area_.y1 + kRevealMargin;
    if (control.y0 < area_.y0) scroll_ -= area_.y0 - control.y0 + kRevealMargin;
    scroll_ = std::clamp(scroll_, 0.0, scroll_max_);
    return scroll_ != before;
}

void FormScreen::draw(host::Scene& scene, host::TextRenderer& text, const host::Rect& area, host::Point pointer,
                      TextFields& fields, HitRegions& regions) {
    const host::ColorTokens tokens = host::ColorTokens::dark();
    area_ = area;
    // Clamped again because the limit may have shrunk since the last scroll, for example after the
    // form lost a section.
    scroll_ = std::clamp(scroll_, 0.0, scroll_max_);
    // Shifting the content up by the scroll makes every recorded rectangle a screen position.
    const host::Rect shifted{area.x0, area.y0 - scroll_, area.x1, area.y1 - scroll_};
    FormDrawContext context{shifted, pointer, tokens, [&](TextField field, const host::Rect& rect) {
                                fields[field].draw(scene, text, rect, tokens);
                            }};
    scene.push_layer(area, 1.0);
    layout_ = draw_connection_form(scene, text, form_, context);
    scene.pop_layer();
    // The limit is how far the form's bottom reaches past the viewport: a bottom 900 below the
    // content top in an area 600 high gives 300. It takes effect on the next scroll or draw.
    scroll_max_ = std::max(0.0, layout_->bottom - shifted.y0 - area.height());
    // Controls scrolled away stay regions (outside the window) so that Tab reaches and reveals them.
    for (const FormRegion& region : layout_->regions)
        if (auto message = control_message(region.control)) regions.add(*message, region.rect);
}

// Passes the last drawn layout so nodes carry bounds, or none after a refill until the form is
// drawn again.
void FormScreen::add_access_nodes(host::AccessNode& root, const std::optional<TextField>& focused) const {
    for (host::AccessNode& node : form_access_nodes(form_, focused, layout_ ? &*layout_ : nullptr))
        root.add(std::move(node));
}

// Resolution uses the form's current state only, not the stored layout.
std::optional<FormControl> FormScreen::access_action(std::string_view id, host::AccessAction action,
                                                     const std::optional<std::string>& text) const {
    return form_access_action(form_, id, action, text);
}

}  // namespace remote
