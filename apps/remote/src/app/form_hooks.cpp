// The connection form inside the frame: the form unit decides, the frame owns the view, the
// focus, the text inputs, the hit regions and the dispatch.
#include "app/remote_app.h"
#include "core/overloaded.h"

namespace remote {
namespace {


bool is_form_field(TextField field) { return field != TextField::Search; }

// What a click on a form control asks for; set-text comes only from accessibility.
std::optional<UiMessage> control_message(const FormControl& control) {
    return std::visit(Overloaded{
                          [](const form_control::Focus& c) -> std::optional<UiMessage> {
                              return message::FocusField{c.field};
                          },
                          [](const form_control::SetKind& c) -> std::optional<UiMessage> {
                              return message::SetKind{c.kind};
                          },
                          [](const form_control::SetAuth& c) -> std::optional<UiMessage> {
                              return message::SetAuth{c.auth};
                          },
                          [](const form_control::SelectDevice& c) -> std::optional<UiMessage> {
                              return message::SelectDevice{c.index};
                          },
                          [](const form_control::Save&) -> std::optional<UiMessage> { return message::SaveForm{}; },
                          [](const form_control::Cancel&) -> std::optional<UiMessage> { return message::CancelForm{}; },
                          [](const form_control::Delete& c) -> std::optional<UiMessage> {
                              return message::RequestDelete{c.id};
                          },
                          [](const form_control::SetText&) -> std::optional<UiMessage> { return std::nullopt; },
                      },
                      control);
}

}  // namespace

void RemoteApp::apply_form_update(const FormUpdate& update) {
    if (update.refill_inputs) {
        // The form's shape may change: no stale bounds until the next drawing.
        form_layout_.reset();
        for (TextField field : kTextFields) {
            if (!is_form_field(field)) continue;
            inputs_[field_index(field)].set_text(field_text(form_, field));
        }
        inputs_[field_index(TextField::Host)].set_placeholder(
            std::string(form_placeholder(TextField::Host, form_.fields.kind)));
    }
    if (update.focus) focus_field(*update.focus);
    needs_redraw_ = true;
}

void RemoteApp::open_form(std::optional<ConnectionId> editing) {
    std::optional<FormUpdate> update;
    if (editing) {
        update = open_edit_form(form_, profiles_, *editing);
        if (!update) return;
        view_ = view::EditForm{*editing};
    } else {
        update = open_new_form(form_);
        view_ = view::NewForm{};
    }
    // The flags were just cleared: the field left behind marks nothing.
    if (focused_field_) {
        inputs_[field_index(*focused_field_)].set_focused(false);
        focused_field_.reset();
    }
    apply_form_update(*update);
}

void RemoteApp::apply_form_message(const UiMessage& message) {
    if (const auto* kind = std::get_if<message::SetKind>(&message)) {
        apply_form_update(set_kind(form_, kind->kind));
    } else if (const auto* auth = std::get_if<message::SetAuth>(&message)) {
        (void)set_auth(form_, auth->auth, InputSource::Pointer);
    } else if (const auto* device = std::get_if<message::SelectDevice>(&message)) {
        if (auto update = select_device(form_, device->index)) apply_form_update(*update);
    } else if (std::holds_alternative<message::SaveForm>(message)) {
        // Only an open form saves: a stray save from elsewhere must not write old values.
        if (!std::holds_alternative<view::NewForm>(view_) && !std::holds_alternative<view::EditForm>(view_)) return;
        SaveDecision decision = save_form(form_, profiles_);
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

void RemoteApp::form_field_edited(TextField field, const std::string&) {
    if (is_form_field(field)) copy_input_into_form(form_, field, inputs_[field_index(field)]);
}

std::optional<std::string> RemoteApp::form_field_text(TextField field) const {
    if (!is_form_field(field)) return std::nullopt;
    return field_text(form_, field);
}

void RemoteApp::focus_next_form_field() {
    apply(message::FocusField{next_tab_field(form_.fields.kind, focused_field_)});
}

void RemoteApp::set_form_text_from_accessibility(TextField field, const std::string& text) {
    host::TextInput& input = inputs_[field_index(field)];
    input.set_text(text);
    copy_input_into_form(form_, field, input);
    needs_redraw_ = true;
}

void RemoteApp::draw_form(host::Scene& scene, host::TextRenderer& text, const host::Rect& area) {
    const host::ColorTokens tokens = host::ColorTokens::dark();
    FormDrawContext context{area, pointer_, tokens, [&](TextField field, const host::Rect& rect) {
                                inputs_[field_index(field)].draw(scene, text, rect, tokens);
                            }};
    form_layout_ = draw_connection_form(scene, text, form_, context);
    for (const FormRegion& region : form_layout_->regions)
        if (auto message = control_message(region.control)) hit_regions_.add(*message, region.rect);
}

}  // namespace remote
