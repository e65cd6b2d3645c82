// The confirmations and the notice inside the frame: the confirmation unit decides and rechecks,
// the frame carries out what a confirmed dialog asks for. Also the form's and the dialog's
// accessibility nodes, which share the frame's action dispatch.
#include "app/confirm/host_key_pin.h"
#include "app/remote_app.h"
#include "core/overloaded.h"
#include "ssh/known_hosts_path.h"

namespace remote {
namespace {

bool is_form(const ViewState& view) {
    return std::holds_alternative<view::NewForm>(view) || std::holds_alternative<view::EditForm>(view);
}

}  // namespace

std::optional<HostKeyObservation> RemoteApp::host_key_prompt(const ConnectionId& id) const {
    const LiveSession* session = sessions_.live_for(id);
    return session ? session->host_key_observation() : std::nullopt;
}

void RemoteApp::apply_confirmation_message(const UiMessage& message) {
    const ConfirmStep step =
        confirm_.apply(message, profiles_, [this](const ConnectionId& id) { return host_key_prompt(id); });
    if (step.effect == RequestEffect::DropFocus) drop_focus();
    // A profile that cannot connect shows its session view at once, without a dialog.
    if (step.effect == RequestEffect::ConnectNow && step.id) start_session(*step.id);
    carry_out_confirmed(step.outcome);
}

void RemoteApp::open_confirmation(PendingConfirmation pending) {
    if (!find_profile(confirmation_id(pending))) return;
    confirm_.open_directly(std::move(pending));
    drop_focus();
    needs_redraw_ = true;
}

void RemoteApp::carry_out_confirmed(const ConfirmOutcome& outcome) {
    std::visit(Overloaded{
                   [](const confirmed::Nothing&) {},
                   [&](const confirmed::ConnectNow& c) { apply(message::ConnectNow{c.id}); },
                   [&](const confirmed::Delete& d) {
                       (void)edit_profiles(d.action);
                       // The view stays: a delete from the edit form leaves its values showing.
                       if (list_.selection() == d.action.id) list_.select_first(profiles_);
                   },
                   [&](const confirmed::TrustKey& t) {
                       // A fresh connection checks the key just pinned.
                       if (pin_host_key(confirm_.state(), t, known_hosts_path())) start_session(t.id);
                   },
                   [&](const confirmed::ForgetKey& f) {
                       if (unpin_host_key(confirm_.state(), f, known_hosts_path())) end_session();
                   },
               },
               outcome);
}

void RemoteApp::add_view_access_nodes(host::AccessNode& root) const {
    if (is_form(view_)) form_.add_access_nodes(root, fields_.focused());
    confirm_.add_access_nodes(root, profiles_, bounds_);
}

bool RemoteApp::invoke_view_control(std::string_view id, host::AccessAction action,
                                    const std::optional<std::string>& text) {
    if (confirmation_open()) {
        const std::optional<DialogButton> button = dialog_access_action(id, action);
        if (!button) return false;
        apply(*button == DialogButton::Confirm ? UiMessage{message::ConfirmPending{}}
                                               : UiMessage{message::CancelPending{}});
        return true;
    }
    if (!is_form(view_)) return false;
    const std::optional<FormControl> control = form_.access_action(id, action, text);
    if (!control) return false;
    bool handled = true;
    std::visit(Overloaded{
                   [&](const form_control::Focus& c) { apply(message::FocusField{c.field}); },
                   [&](const form_control::SetText& c) {
                       form_.set_text(c.field, c.text, fields_);
                       needs_redraw_ = true;
                   },
                   [&](const form_control::SetKind& c) { apply(message::SetKind{c.kind}); },
                   [&](const form_control::SetAuth& c) {
                       // Assistive technology may pick only what the kind allows.
                       handled = set_auth(form_.form(), c.auth, InputSource::Accessibility);
                       needs_redraw_ = true;
                   },
                   [&](const form_control::SelectDevice& c) { apply(message::SelectDevice{c.index}); },
                   [&](const form_control::Save&) { apply(message::SaveForm{}); },
                   [&](const form_control::Cancel&) { apply(message::CancelForm{}); },
                   [&](const form_control::Delete& c) { apply(message::RequestDelete{c.id}); },
               },
               *control);
    return handled;
}

}  // namespace remote
