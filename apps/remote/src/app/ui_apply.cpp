// Applying UI messages to the application.
#include <algorithm>

#include "app/remote_app.h"
#include "core/overloaded.h"

namespace remote {
// Sends each message to its handler. Form, confirmation and share messages are passed whole to
// their own apply functions. Every message asks for a redraw, even when its handler changed
// nothing.
void RemoteApp::apply(const UiMessage& message) {
    // An open navigation panel is closed on the way to the list or a new form only in the narrow
    // layout.
    auto close_narrow_panel = [&] {
        if (nav_.narrow && nav_.is_open()) nav_.open = NavOpen::Closed;
    };
    auto show_list = [&] {
        view_ = view::List{};
        // Dropping focus on the way back to the list reports the left field to form_.left.
        drop_focus();
        close_narrow_panel();
    };
    std::visit(
        Overloaded{
            [&](const message::ShowList&) { show_list(); },
            [&](const message::CancelForm&) { show_list(); },
            [&](const message::NewConnection&) {
                open_form(std::nullopt);
                close_narrow_panel();
            },
            [&](const message::EditConnection& edit) {
                // An edit for an id with no profile is ignored, so no empty edit form opens.
                if (find_profile(edit.connection_id)) open_form(edit.connection_id);
            },
            [&](const message::ConnectNow& connect) { start_session(connect.connection_id); },
            [&](const message::Select& select) { list_.select(select.connection_id); },
            [&](const message::ToggleFavorite& toggle) {
                // The current flag is read and its opposite written. An unknown id does nothing,
                // and the edit's result is discarded.
                if (const ConnectionProfile* p = find_profile(toggle.connection_id))
                    (void)edit_profiles(action::SetFavorite{p->id, !p->favorite});
            },
            [&](const message::FocusField& focus) { focus_field(focus.field); },
            [&](const message::ToggleScale&) { sessions_.view().fit_to_window = !sessions_.view().fit_to_window; },
            [&](const message::ToggleFullscreen&) { sessions_.view().fullscreen = !sessions_.view().fullscreen; },
            [&](const message::EndSession&) { end_session(); },
            [&](const message::ToggleNavigation&) { nav_.toggle(); },
            [&](const message::ToggleSessionMenu&) { sessions_.toggle_menu(false); },
            [&](const message::ChooseSessionMenu& choice) { sessions_.choose_menu(choice.item); },
            [&](const message::ImportSshConfig&) { (void)import_ssh_config(); },
            [&](const message::SetKind&) { apply_form_message(message); },
            [&](const message::SetAuth&) { apply_form_message(message); },
            [&](const message::SaveForm&) { apply_form_message(message); },
            [&](const message::SelectDevice&) { apply_form_message(message); },
            [&](const message::RequestConnect&) { apply_confirmation_message(message); },
            [&](const message::RequestDelete&) { apply_confirmation_message(message); },
            [&](const message::RequestTrustKey&) { apply_confirmation_message(message); },
            [&](const message::RequestForgetKey&) { apply_confirmation_message(message); },
            [&](const message::ConfirmPending&) { apply_confirmation_message(message); },
            [&](const message::CancelPending&) { apply_confirmation_message(message); },
            [&](const message::AllowShare&) { apply_share_message(message); },
            [&](const message::DenyShare&) { apply_share_message(message); },
            [&](const message::StopSharing&) { apply_share_message(message); },
            [&](const message::CopyMachineId&) { apply_share_message(message); },
        },
        message);
    needs_redraw_ = true;
}

// form_.left runs only when focus actually moved away from a different field.
void RemoteApp::focus_field(TextField field) {
    // Leaving a form field is what lets its problems show.
    if (const std::optional<TextField> left = fields_.focus(field)) form_.left(*left);
    needs_redraw_ = true;
}

// A redraw is asked for only when some field actually lost focus.
void RemoteApp::drop_focus() {
    const std::optional<TextField> left = fields_.blur();
    if (!left) return;
    form_.left(*left);
    needs_redraw_ = true;
}

void RemoteApp::set_search_from_accessibility(std::string text) {
    // The list filters on the text read back from the input after set_text.
    fields_[TextField::Search].set_text(text);
    list_.search_from_accessibility(profiles_, fields_[TextField::Search].text());
    needs_redraw_ = true;
}

}  // namespace remote
