// Where the connection form plugs into the frame: the frame's share (view change, focus); the
// form unit fills in the rest.
#include "app/remote_app.h"

namespace remote {

void RemoteApp::open_form(std::optional<ConnectionId> editing) {
    if (editing) {
        view_ = view::EditForm{*editing};
    } else {
        view_ = view::NewForm{};
    }
    drop_focus();
}

void RemoteApp::apply_form_message(const UiMessage&) {}

void RemoteApp::form_field_edited(TextField, const std::string&) {}

std::optional<std::string> RemoteApp::form_field_text(TextField) const { return std::nullopt; }

void RemoteApp::focus_next_form_field() {}

void RemoteApp::draw_form(host::Scene&, host::TextRenderer&, const host::Rect&) {}

}  // namespace remote
