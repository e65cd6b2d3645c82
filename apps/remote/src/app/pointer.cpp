// Pointer routing: hover tooltips, presses through the hit regions, and the wheel.
#include <string>

#include "app/remote_app.h"
#include "core/overloaded.h"

namespace remote {
bool RemoteApp::input(const host::InputEvent& event, double) {
    // A session's question for a secret is modal: it takes everything but the wheel.
    if (secret_.open() && !std::holds_alternative<host::WheelEvent>(event)) {
        // The position is still tracked during the prompt, so hit tests and tooltips after it
        // closes start from where the pointer really is.
        if (const auto* move = std::get_if<host::PointerMoveEvent>(&event)) pointer_ = move->position;
        secret_.input(event, fields_.clipboard());
        needs_redraw_ = true;
        return true;
    }
    // The host already gives positions and pixel deltas in logical pixels.
    return std::visit(Overloaded{
                          [&](const host::KeyEvent& key) { return handle_key(key); },
                          [&](const host::PointerMoveEvent& move) { return handle_pointer_move(move.position); },
                          [&](const host::PointerButtonEvent& button) { return handle_pointer_button(button); },
                          [&](const host::PointerLeaveEvent&) {
                              // Leaving the window feeds no target, so any pending or shown tip
                              // has nothing to show; the event is reported as unhandled.
                              tooltip_.feed(std::nullopt, clock_());
                              return false;
                          },
                          [&](const host::WheelEvent& wheel) { return handle_wheel(wheel); },
                          [&](const host::TextCommitEvent&) { return feed_focused_input(event); },
                      },
                      event);
}

// Only the list, new, favourite and navigation-toggle regions have tips; any other region, or a
// position over no region, gives none.
std::optional<host::TooltipTarget> RemoteApp::tooltip_target_at(host::Point position) const {
    const HitRegion* region = hit_regions_.at(position);
    std::optional<host::TooltipTarget> target;
    if (region) {
        std::visit(Overloaded{
                       [&](const message::ShowList&) {
                           target = host::TooltipTarget{"nav.list", "Connections", position};
                       },
                       [&](const message::NewConnection&) {
                           target = host::TooltipTarget{"nav.new", "Add connection (Ctrl+N)", position};
                       },
                       [&](const message::ToggleFavorite& toggle) {
                           // A profile that no longer exists counts as not favourite, so its tip
                           // offers to add it.
                           const ConnectionProfile* p = find_profile(toggle.connection_id);
                           const bool favorite = p && p->favorite;
                           // The region id carries the connection id, so each row's star is its
                           // own tooltip target.
                           target =
                               host::TooltipTarget{"favorite:" + toggle.connection_id.to_string(),
                                                   favorite ? "Remove from favourites" : "Add to favourites", position};
                       },
                       [&](const message::ToggleNavigation&) {
                           target = host::TooltipTarget{
                               "nav.toggle", nav_.is_open() ? "Close navigation" : "Open navigation", position};
                       },
                       [&](const auto&) {},
                   },
                   region->message);
        // Distinct buttons with the same message are distinct regions.
        if (target) target->region += "@" + std::to_string(region->rect.x0) + "," + std::to_string(region->rect.y0);
    }
    return target;
}

void RemoteApp::feed_tooltip(host::Point position) {
    tooltip_.feed(tooltip_target_at(position), clock_());
}

void RemoteApp::drop_stale_tooltip() {
    // The view is compared and recorded before the early return, so the next call compares against
    // this frame's view even when no tip was shown.
    const bool view_changed = view_ != tooltip_view_;
    tooltip_view_ = view_;
    const std::optional<host::TooltipTarget>& shown = tooltip_.target();
    if (!shown) return;
    // Only ever closes: the pointer may have left the window since it was last fed.
    const std::optional<host::TooltipTarget> here = tooltip_target_at(pointer_);
    // The tip closes when the view changed, when nothing tipped is under the pointer, or when the
    // region id differs. Because ids include the rect's corner, a button that moved counts as a
    // different region.
    if (view_changed || !here || here->region != shown->region) tooltip_.clear();
}

// Only a real change of position reaches the session. While a confirmation or share dialog is
// open, the session and terminal get no moves at all. A move that only shifts the remote pointer's
// shape skips the full redraw; any other move redraws everything and is offered to the terminal
// first, then the session.
bool RemoteApp::handle_pointer_move(host::Point position) {
    if (position != pointer_) {
        const host::Point before = pointer_;
        pointer_ = position;
        const bool dialog = confirmation_open() || share_.dialog_open();
        if (!dialog && remote_pointer_moved_only(before, position)) {
            (void)sessions_.pointer(host::PointerMoveEvent{position, {}}, pointer_);
        } else {
            needs_redraw_ = true;
            if (!dialog && !terminal_takes_pointer(host::PointerMoveEvent{position, {}}))
                (void)session_takes_pointer(host::PointerMoveEvent{position, {}});
        }
    }
    // The tooltip and the focused text input are fed even when the position did not change, and
    // the move always counts as handled.
    feed_tooltip(position);
    (void)feed_focused_input(host::PointerMoveEvent{position, {}});
    return true;
}

// The share dialog swallows every button event; only a primary press on Allow or Deny does
// anything.
bool RemoteApp::handle_pointer_button(const host::PointerButtonEvent& button) {
    pointer_ = button.position;
    if (share_.dialog_open()) {
        const HitRegion* region = hit_regions_.at(button.position);
        if (button.pressed && button.button == host::MouseButton::Primary && region &&
            (std::holds_alternative<message::AllowShare>(region->message) ||
             std::holds_alternative<message::DenyShare>(region->message)))
            apply(region->message);
        return true;
    }
    // The pointer takes over from the keyboard: no ring, and keys go to the remote side again.
    if (button.pressed && (key_focus_ || header_focus_)) {
        key_focus_.reset();
        header_focus_ = false;
        needs_redraw_ = true;
    }
    // Unless a confirmation is open, the terminal and then the session get the button first.
    // Releases and non-primary buttons they do not take go to the focused text input.
    if (!confirmation_open() && (terminal_takes_pointer(button) || session_takes_pointer(button))) return true;
    if (!button.pressed || button.button != host::MouseButton::Primary) return feed_focused_input(button);

    const HitRegion* region = hit_regions_.at(button.position);
    if (confirmation_open()) {
        // Only the dialog's own buttons answer while it is open.
        if (region && (std::holds_alternative<message::ConfirmPending>(region->message) ||
                       std::holds_alternative<message::CancelPending>(region->message)))
            apply(region->message);
        return true;
    }
    // In the narrow layout, an open panel closes on a press outside both the panel strip and its
    // toggle button, and that press does nothing else.
    if (nav_.narrow && nav_.is_open() && !panel_strip(bounds_).contains(button.position) &&
        !toggle_button_rect(bounds_).contains(button.position)) {
        nav_.open = NavOpen::Closed;
        needs_redraw_ = true;
        return true;
    }
    // A press on empty space drops the focus of the text fields.
    if (!region) {
        drop_focus();
        return true;
    }
    if (const auto* focus = std::get_if<message::FocusField>(&region->message)) {
        apply(*focus);
        // The caret lands where the field was clicked.
        (void)feed_focused_input(button);
        return true;
    }
    apply(region->message);
    return true;
}

// Dialogs leave the wheel unhandled. In the forms it counts as handled only when the form
// scrolled. In the list view it is always handled, though only an actual scroll marks a redraw.
// Any other view leaves it unhandled.
bool RemoteApp::handle_wheel(const host::WheelEvent& wheel) {
    if (confirmation_open() || share_.dialog_open()) return false;
    if (terminal_takes_wheel(wheel) || session_takes_pointer(wheel)) return true;
    if (std::holds_alternative<view::NewForm>(view_) || std::holds_alternative<view::EditForm>(view_)) {
        if (!form_.wheel(wheel)) return false;
        needs_redraw_ = true;
        return true;
    }
    if (!std::holds_alternative<view::List>(view_)) return false;
    if (list_.wheel(wheel)) needs_redraw_ = true;
    return true;
}

}  // namespace remote
