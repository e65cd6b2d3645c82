// Where the confirmations and the notice plug into the frame: the dialog gate and a minimal
// dialog until the confirmation unit is wired in.
#include <algorithm>

#include "app/remote_app.h"
#include "doc/availability.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/tokens.h"

namespace remote {
namespace {

constexpr std::string_view kMissingProfile = "That saved connection no longer exists.";
constexpr std::string_view kCancelled = "Action cancelled. No connection or profile was changed.";

}  // namespace

void RemoteApp::apply_confirmation_message(const UiMessage& message) {
    if (const auto* connect = std::get_if<message::RequestConnect>(&message)) {
        const ConnectionProfile* profile = find_profile(connect->connection_id);
        if (!profile) {
            notice_ = std::string(kMissingProfile);
        } else if (!is_ready(transport_availability(*profile))) {
            start_session(connect->connection_id);
        } else {
            notice_.reset();
            confirmation_ = message;
            drop_focus();
        }
    } else if (const auto* del = std::get_if<message::RequestDelete>(&message)) {
        if (!find_profile(del->connection_id)) {
            notice_ = std::string(kMissingProfile);
        } else {
            notice_.reset();
            confirmation_ = message;
            drop_focus();
        }
    } else if (std::holds_alternative<message::CancelPending>(message)) {
        if (confirmation_) notice_ = std::string(kCancelled);
        confirmation_.reset();
    } else if (std::holds_alternative<message::ConfirmPending>(message)) {
        if (!confirmation_) return;
        const UiMessage request = *confirmation_;
        confirmation_.reset();
        if (const auto* c = std::get_if<message::RequestConnect>(&request)) {
            if (find_profile(c->connection_id)) apply(message::ConnectNow{c->connection_id});
        } else if (const auto* d = std::get_if<message::RequestDelete>(&request)) {
            if (find_profile(d->connection_id)) {
                dispatch_edit(action::DeleteConnection{d->connection_id});
                if (std::holds_alternative<view::EditForm>(view_)) view_ = view::List{};
            }
        }
    }
}

void RemoteApp::draw_notice(host::Scene& scene, host::TextRenderer& text) {
    if (!notice_) return;
    const host::ColorTokens tokens = host::ColorTokens::dark();
    const double width = std::max(0.0, std::min(bounds_.width() - 32, 520.0));
    const host::Rect banner = host::Rect::from_size(bounds_.x1 - 16 - width, bounds_.y1 - 16 - 54, width, 54);
    host::draw_card(scene, banner, tokens);
    scene.push_layer(banner.inset(16, 0), 1.0);
    host::draw_text_in(scene, text, banner.inset(16, 0), *notice_, 13, tokens.text);
    scene.pop_layer();
}

void RemoteApp::draw_confirmation(host::Scene& scene, host::TextRenderer& text) {
    const host::ColorTokens tokens = host::ColorTokens::dark();
    scene.fill_rect(bounds_, tokens.scrim.with_opacity(0.5));
    const bool connect = confirmation_ && std::holds_alternative<message::RequestConnect>(*confirmation_);
    const double width = std::min(bounds_.width() - 32, 420.0);
    const host::Rect dialog = host::Rect::from_size(bounds_.center().x - width / 2, bounds_.center().y - 80, width, 160);
    host::draw_card(scene, dialog, tokens);
    text.draw_at(scene, connect ? "Open a remote session?" : "Delete this saved connection?",
                 {dialog.x0 + 20, dialog.y0 + 20}, 16, tokens.text, host::kWeightSemibold);
    const std::string_view confirm_label = connect ? "Connect" : "Delete";
    const double w = std::max(host::button_width(text, confirm_label), host::button_width(text, "Cancel"));
    const host::Rect confirm = host::Rect::from_size(dialog.x1 - 20 - w, dialog.y1 - 20 - 34, w, 34);
    const host::Rect cancel = host::Rect::from_size(confirm.x0 - 8 - w, confirm.y0, w, 34);
    host::draw_button(scene, text, cancel, "Cancel", host::ButtonKind::Secondary,
                      host::button_state(cancel, pointer_, false), tokens);
    hit_regions_.add(message::CancelPending{}, cancel);
    host::draw_button(scene, text, confirm, confirm_label, connect ? host::ButtonKind::Primary : host::ButtonKind::Danger,
                      host::button_state(confirm, pointer_, false), tokens);
    hit_regions_.add(message::ConfirmPending{}, confirm);
}

void RemoteApp::add_view_access_nodes(host::AccessNode& root) {
    if (notice_) root.add(host::access_node(host::AccessRole::Alert, "remote.action.notice", *notice_)).actions.clear();
    if (!confirmation_) return;
    host::AccessNode& dialog = root.add(host::access_node(host::AccessRole::Dialog, "remote.confirmation", "Confirm"));
    dialog.actions.clear();
    host::AccessNode confirm = host::access_node(host::AccessRole::Button, "remote.confirmation.confirm", "Confirm");
    confirm.actions = {host::AccessAction::Press};
    dialog.add(std::move(confirm));
    host::AccessNode cancel = host::access_node(host::AccessRole::Button, "remote.confirmation.cancel", "Cancel");
    cancel.actions = {host::AccessAction::Press};
    dialog.add(std::move(cancel));
}

std::optional<UiMessage> RemoteApp::view_control_message(std::string_view, host::AccessAction,
                                                         const std::optional<std::string>&) {
    return std::nullopt;
}

}  // namespace remote
