// The keyboard table: checked in order, the first row that applies consumes the key.
#include <algorithm>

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

bool RemoteApp::chosen(const UiMessage& message) const {
    if (const auto* kind = std::get_if<message::SetKind>(&message)) return kind->kind == form_.form().fields.kind;
    if (const auto* auth = std::get_if<message::SetAuth>(&message)) return auth->auth == form_.form().fields.auth;
    return false;
}

void RemoteApp::land_focus(const TabStop& stop) {
    key_focus_ = stop.stop;
    needs_redraw_ = true;
    const UiMessage& message = stop.stop.message;
    if (std::holds_alternative<message::FocusField>(message)) {
        apply(message);
    } else if (!confirmation_open()) {
        drop_focus();
    }
    // The selection follows the keyboard along the rows.
    if (std::holds_alternative<message::Select>(message)) apply(message);
    if (std::holds_alternative<view::List>(view_)) {
        const std::optional<ConnectionId> row = std::visit(
            [](const auto& m) -> std::optional<ConnectionId> {
                if constexpr (requires { m.connection_id; }) {
                    return m.connection_id;
                } else {
                    return std::nullopt;
                }
            },
            message);
        if (row) list_.scroll_row_into_view(profiles_, *row);
    } else if (is_form(view_)) {
        (void)form_.reveal(stop.rect);
    }
}

void RemoteApp::move_focus(bool forward) {
    // A field focused by a click is where Tab starts from.
    if (const std::optional<TextField> field = fields_.focused())
        if (!key_focus_ || key_focus_->message != UiMessage{message::FocusField{*field}})
            key_focus_ = FocusStop{message::FocusField{*field}};
    const auto stops = tab_stops(hit_regions_, confirmation_open(), [this](const UiMessage& m) { return chosen(m); });
    // A form field the kind no longer shows hands Tab to the field that follows it.
    const std::optional<TextField> field = fields_.focused();
    if (forward && is_form(view_) && field && !find_stop(hit_regions_, *key_focus_)) {
        const FocusStop after{message::FocusField{next_tab_field(form_.form().fields.kind, field)}};
        const auto at = std::find_if(stops.begin(), stops.end(), [&](const TabStop& s) { return s.stop == after; });
        if (at != stops.end()) return land_focus(*at);
    }
    if (const std::optional<TabStop> next = step_focus(stops, key_focus_, forward)) land_focus(*next);
}

bool RemoteApp::focus_key(const host::KeyEvent& key) {
    if (key.is_named("Tab")) {
        move_focus(!key.modifiers.shift);
        return true;
    }
    if (!key_focus_ || !find_stop(hit_regions_, *key_focus_, confirmation_open())) return false;
    const UiMessage& focused = key_focus_->message;
    const bool left = key.is_named("ArrowLeft") || key.is_named("ArrowUp");
    if (is_choice(focused) && (left || key.is_named("ArrowRight") || key.is_named("ArrowDown"))) {
        if (const std::optional<TabStop> next = choice_neighbour(hit_regions_, *key_focus_, left ? -1 : 1)) {
            apply(next->stop.message);
            land_focus(*next);
        }
        return true;
    }
    const bool typing = fields_.focused().has_value();
    const bool space = key.character() == " " && !typing;
    // Enter on a row, a selector or in a field keeps its meaning of the table below.
    const bool enter = key.is_named("Enter") && !std::holds_alternative<message::FocusField>(focused) &&
                       !std::holds_alternative<message::Select>(focused) && !is_choice(focused);
    if (!space && !enter) return false;
    apply(focused);
    return true;
}

bool RemoteApp::handle_key(const host::KeyEvent& key) {
    // Consent is never given by a key meant for something else: Enter does not allow, Escape
    // denies, and nothing reaches the view below.
    if (const host::ShareRequest* asking = share_.asking()) {
        if (key.pressed && key.is_named("Escape")) apply(message::DenyShare{asking->id});
        return true;
    }
    if (confirmation_open()) {
        if (key.pressed && focus_key(key)) return true;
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
    if (!in_session) header_focus_ = false;
    const bool escape = key.is_named("Escape");
    // F6 moves the keyboard between the remote side and the session's header.
    if (in_session && key.pressed && key.is_named("F6") && !sessions_.view().fullscreen) {
        header_focus_ = !header_focus_;
        key_focus_.reset();
        if (header_focus_) {
            const auto stops = tab_stops(hit_regions_, false, [](const UiMessage&) { return false; });
            const auto first =
                std::find_if(stops.begin(), stops.end(), [](const TabStop& s) { return s.order == TabOrder::Content; });
            if (first != stops.end()) land_focus(*first);
        }
        needs_redraw_ = true;
        return true;
    }
    // While the header has the keyboard, the remote side sees none of it.
    const bool remote_keys = in_session && !header_focus_;
    if (remote_keys && sessions_.menu_key(key)) {
        needs_redraw_ = true;
        return true;
    }
    const bool fullscreen_escape = in_session && sessions_.view().fullscreen && escape;
    // A connected device session takes every key, pressed or released, but a full-screen Escape.
    if (remote_keys && !fullscreen_escape && session_takes_key(key, KeyStage::BeforeShortcuts)) return true;
    if (!key.pressed) return false;
    // A terminal has its own table, shortcuts included.
    if (remote_keys && terminal_takes_key(key)) return true;

    if (const std::optional<AppShortcut> shortcut = app_shortcut(key, false)) {
        if (*shortcut != AppShortcut::EndSession || in_session) {
            apply_shortcut(*shortcut);
            return true;
        }
    }
    // A live SSH or VNC session takes what it accepts; the rest goes on down the table.
    if (remote_keys && !fullscreen_escape && session_takes_key(key, KeyStage::AfterShortcuts)) return true;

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

    if (focus_key(key)) return true;

    const bool in_list = std::holds_alternative<view::List>(view_);
    if (in_list && !fields_.focused()) {
        if (key.character() == "/") {
            apply(message::FocusField{TextField::Search});
            return true;
        }
        if (key.is_named("ArrowDown") || key.is_named("ArrowUp")) {
            list_.move_selection(profiles_, key.is_named("ArrowDown") ? 1 : -1);
            // A focus ring on a row goes along with the selection.
            if (key_focus_ && std::holds_alternative<message::Select>(key_focus_->message) && list_.selection())
                key_focus_ = FocusStop{message::Select{*list_.selection()}};
            needs_redraw_ = true;
            return true;
        }
    }
    if (in_list && key.is_named("Enter")) {
        // A selection the search hides is not what the user sees: the first row shown is.
        if (const std::optional<ConnectionId> target = list_.enter_target(profiles_)) {
            list_.select(*target);
            apply(message::RequestConnect{*target});
        }
        return true;
    }
    if (is_form(view_) && key.is_named("Enter")) {
        apply(message::SaveForm{});
        return true;
    }
    return feed_focused_input(key);
}

}  // namespace remote
