// The keyboard table: checked in order, the first row that applies consumes the key.
#include "app/remote_app.h"

namespace remote {
namespace {

bool is_form(const ViewState& view) {
    return std::holds_alternative<view::NewForm>(view) || std::holds_alternative<view::EditForm>(view);
}

}  // namespace

bool RemoteApp::feed_focused_input(const host::InputEvent& event) {
    const std::optional<TextField> field = fields_.focused();
    if (!field) return false;
    const bool handled = fields_.feed(event);
    if (handled) {
        // The application keeps its own copy of what the field holds.
        if (*field == TextField::Search) {
            list_.set_search(fields_[*field].text());
        } else {
            form_.copy_from(*field, fields_);
        }
        needs_redraw_ = true;
    }
    return handled;
}

void RemoteApp::apply_shortcut(AppShortcut shortcut) {
    switch (shortcut) {
        case AppShortcut::NewConnection: apply(message::NewConnection{}); break;
        case AppShortcut::FocusSearch:
            if (!std::holds_alternative<view::List>(view_)) apply(message::ShowList{});
            apply(message::FocusField{TextField::Search});
            break;
        case AppShortcut::EndSession: apply(message::EndSession{}); break;
    }
}

bool RemoteApp::handle_key(const host::KeyEvent& key) {
    // Consent is never given by a key meant for something else: Enter does not allow, Escape
    // denies, and nothing reaches the view below.
    if (const host::ShareRequest* asking = share_.asking()) {
        if (key.pressed && key.is_named("Escape")) apply(message::DenyShare{asking->id});
        return true;
    }
    if (confirmation_open()) {
        if (key.pressed && key.is_named("Enter")) {
            apply(message::ConfirmPending{});
            return true;
        }
        if (key.pressed && key.is_named("Escape")) {
            apply(message::CancelPending{});
            return true;
        }
        return feed_focused_input(key);
    }
    const bool in_session = std::holds_alternative<view::Session>(view_);
    const bool escape = key.is_named("Escape");
    if (in_session && sessions_.menu_key(key)) {
        needs_redraw_ = true;
        return true;
    }
    const bool fullscreen_escape = in_session && sessions_.view().fullscreen && escape;
    // A connected device session takes every key, pressed or released, but a full-screen Escape.
    if (in_session && !fullscreen_escape && session_takes_key(key, KeyStage::BeforeShortcuts)) return true;
    if (!key.pressed) return false;
    // A terminal has its own table, shortcuts included.
    if (terminal_takes_key(key)) return true;

    if (const std::optional<AppShortcut> shortcut = app_shortcut(key, false)) {
        if (*shortcut != AppShortcut::EndSession || in_session) {
            apply_shortcut(*shortcut);
            return true;
        }
    }
    // A live SSH or VNC session takes what it accepts; the rest goes on down the table.
    if (in_session && !fullscreen_escape && session_takes_key(key, KeyStage::AfterShortcuts)) return true;

    if (escape) {
        if (nav_.narrow && nav_.is_open()) {
            nav_.open = NavOpen::Closed;
        } else if (std::holds_alternative<view::List>(view_)) {
            if (fields_.has_focus(TextField::Search)) {
                fields_[TextField::Search].set_text("");
                list_.set_search("");
                drop_focus();
            }
        } else if (is_form(view_)) {
            apply(message::CancelForm{});
        } else if (sessions_.view().fullscreen) {
            sessions_.view().fullscreen = false;
        } else {
            apply(message::CancelForm{});
        }
        needs_redraw_ = true;
        return true;
    }

    const bool in_list = std::holds_alternative<view::List>(view_);
    if (in_list && !fields_.focused()) {
        if (key.character() == "/") {
            apply(message::FocusField{TextField::Search});
            return true;
        }
        if (key.is_named("ArrowDown") || key.is_named("ArrowUp")) {
            list_.move_selection(profiles_, key.is_named("ArrowDown") ? 1 : -1);
            needs_redraw_ = true;
            return true;
        }
    }
    if (in_list && key.is_named("Enter")) {
        if (list_.selection()) apply(message::RequestConnect{*list_.selection()});
        return true;
    }
    if (is_form(view_) && key.is_named("Enter")) {
        apply(message::SaveForm{});
        return true;
    }
    if (is_form(view_) && key.is_named("Tab")) {
        focus_next_form_field();
        return true;
    }
    return feed_focused_input(key);
}

}  // namespace remote
