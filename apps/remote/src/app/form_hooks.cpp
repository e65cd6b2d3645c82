// The connection form inside the frame: the form screen decides and draws; the frame owns the
// view, the focus and the dispatch.
#include "app/remote_app.h"

namespace remote {

void RemoteApp::apply_form_update(const FormUpdate& update) {
    if (const std::optional<TextField> focus = form_.apply(update, fields_)) focus_field(*focus);
    needs_redraw_ = true;
}

void RemoteApp::open_form(std::optional<ConnectionId> editing) {
    std::optional<FormUpdate> update;
    if (editing) {
        update = open_edit_form(form_.form(), profiles_, *editing);
        if (!update) return;
        view_ = view::EditForm{*editing};
    } else {
        update = open_new_form(form_.form());
        view_ = view::NewForm{};
    }
    // The flags were just cleared: the field left behind marks nothing.
    (void)fields_.blur();
    apply_form_update(*update);
}

void RemoteApp::apply_form_message(const UiMessage& message) {
    ConnectionForm& form = form_.form();
    if (const auto* kind = std::get_if<message::SetKind>(&message)) {
        apply_form_update(set_kind(form, kind->kind));
    } else if (const auto* auth = std::get_if<message::SetAuth>(&message)) {
        (void)set_auth(form, auth->auth, InputSource::Pointer);
    } else if (const auto* device = std::get_if<message::SelectDevice>(&message)) {
        if (auto update = select_device(form, device->index)) apply_form_update(*update);
    } else if (std::holds_alternative<message::SaveForm>(message)) {
        // Only an open form saves: a stray save from elsewhere must not write old values.
        if (!std::holds_alternative<view::NewForm>(view_) && !std::holds_alternative<view::EditForm>(view_)) return;
        SaveDecision decision = save_form(form, profiles_);
        if (const auto* rejected = std::get_if<save_decision::Rejected>(&decision)) {
            if (rejected->focus) focus_field(*rejected->focus);
            return;
        }
        const auto& accepted = std::get<save_decision::Accepted>(decision);
        // A save that failed keeps the form and what was typed; the notice says why.
        if (!edit_profiles(accepted.upsert)) return;
        list_.select(accepted.profile.id);
        view_ = view::List{};
        drop_focus();
    }
}

}  // namespace remote
