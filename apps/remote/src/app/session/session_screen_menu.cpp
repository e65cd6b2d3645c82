// The remote desktop's session menu and the keys that pan an unscaled picture: the part of
// the session screen that only a remote desktop has.
#include <algorithm>

#include "app/session/desktop_session.h"
#include "app/session/session_screen.h"

namespace remote {

// Unscaled and larger than the view: Control+Alt+Shift with an arrow pans by an eighth of the
// view; while only watching, the arrows and Page Up / Page Down alone do.
bool SessionScreen::pan_key(const host::KeyEvent& key) {
    if (!key.pressed || frame_.pan_bars.empty() || !frame_.surface || !frame_.drawn_image) return false;
    const DesktopSession* desktop_session = desktop();
    const bool watching = desktop_session && desktop_session->view_only();
    const host::Modifiers& m = key.modifiers;
    if (!(m.ctrl && m.alt && m.shift) && !(watching && !m.ctrl && !m.alt && !m.meta)) return false;
    const host::Rect& surface = *frame_.surface;
    const double across = std::max(16.0, surface.width() / 8);
    const double down = std::max(16.0, surface.height() / 8);
    host::Point step;
    if (key.is_named("ArrowLeft"))
        step.x = -across;
    else if (key.is_named("ArrowRight"))
        step.x = across;
    else if (key.is_named("ArrowUp"))
        step.y = -down;
    else if (key.is_named("ArrowDown"))
        step.y = down;
    else if (watching && key.is_named("PageUp"))
        step.y = -surface.height() * 0.9;
    else if (watching && key.is_named("PageDown"))
        step.y = surface.height() * 0.9;
    else
        return false;
    const host::Point most =
        max_pan(surface, static_cast<int>(frame_.drawn_image->width()), static_cast<int>(frame_.drawn_image->height()));
    view_.pan = {std::clamp(view_.pan.x + step.x, 0.0, most.x), std::clamp(view_.pan.y + step.y, 0.0, most.y)};
    return true;
}

bool SessionScreen::menu_available() const {
    const DesktopSession* desktop_session = desktop();
    return desktop_session && desktop_session->status().kind == SessionStatus::Kind::Connected;
}

std::vector<SessionMenuEntry> SessionScreen::menu_entries() const {
    const DesktopSession* desktop_session = desktop();
    if (!desktop_session) return {};
    return session_menu_entries({desktop_session->view_only(), resize_remote_, desktop_session->can_resize()});
}

void SessionScreen::toggle_menu(bool from_keyboard) {
    view_.menu_open = !menu_open() && menu_available();
    view_.menu_focus =
        view_.menu_open && from_keyboard ? step_menu_focus(menu_entries(), std::nullopt, 1) : std::nullopt;
}

void SessionScreen::choose_menu(SessionMenuItem item) {
    const std::vector<SessionMenuEntry> entries = menu_entries();
    view_.menu_open = false;
    view_.menu_focus.reset();
    DesktopSession* desktop_session = desktop();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.item == item; });
    if (!desktop_session || entry == entries.end() || !entry->enabled) return;
    switch (item) {
        case SessionMenuItem::ViewOnly: desktop_session->set_view_only(!desktop_session->view_only()); break;
        case SessionMenuItem::ResizeRemote: resize_remote_ = !resize_remote_; break;
        default: desktop_session->send_chord(session_menu_chord(item)); break;
    }
}

bool SessionScreen::menu_key(const host::KeyEvent& key) {
    const bool bare = !key.modifiers.ctrl && !key.modifiers.alt && !key.modifiers.meta;
    if (!menu_open()) {
        if (!key.pressed || !bare || !key.is_named("F8") || !menu_available()) return false;
        toggle_menu(true);
        return true;
    }
    // A key let go while the menu is open still goes up on the desktop.
    if (!key.pressed) return false;
    const std::vector<SessionMenuEntry> entries = menu_entries();
    if (key.is_named("F8") || key.is_named("Escape")) {
        toggle_menu(true);
    } else if (key.is_named("ArrowDown") || (key.is_named("Tab") && !key.modifiers.shift)) {
        view_.menu_focus = step_menu_focus(entries, view_.menu_focus, 1);
    } else if (key.is_named("ArrowUp") || key.is_named("Tab")) {
        view_.menu_focus = step_menu_focus(entries, view_.menu_focus, -1);
    } else if (key.is_named("Home")) {
        view_.menu_focus = step_menu_focus(entries, std::nullopt, 1);
    } else if (key.is_named("End")) {
        view_.menu_focus = step_menu_focus(entries, std::nullopt, -1);
    } else if ((key.is_named("Enter") || key.character() == " " || key.is_named("Space")) && view_.menu_focus) {
        choose_menu(*view_.menu_focus);
    }
    return true;
}

// While the menu is open the pointer is its own: a press on an entry chooses it, a press
// elsewhere closes the menu, and nothing reaches the desktop.
bool SessionScreen::menu_pointer(const host::InputEvent& event, host::Point pointer) {
    if (!menu_open()) return false;
    const auto* button = std::get_if<host::PointerButtonEvent>(&event);
    if (!button || !button->pressed) return true;
    const std::vector<SessionMenuEntry> entries = menu_entries();
    if (frame_.menu) {
        for (std::size_t i = 0; i < frame_.menu->items.size() && i < entries.size(); ++i) {
            if (!frame_.menu->items[i].contains(pointer)) continue;
            if (button->button == host::MouseButton::Primary) choose_menu(entries[i].item);
            return true;
        }
        if (frame_.menu->menu.contains(pointer)) return true;
    }
    toggle_menu(false);
    return true;
}

}  // namespace remote
