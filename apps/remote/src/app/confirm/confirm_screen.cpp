/*
 * Keeps the confirmation state (the pending dialog and the notice) along with the layout of the
 * dialog as last drawn. apply sends each confirmation message to its free function, passing the
 * profiles and the host-key prompt lookup, and returns a ConfirmStep carrying any effect, id or
 * outcome. draw_dialog stores the layout and registers the Cancel and Confirm hit regions.
 * add_access_nodes then gives the dialog bounds only when a layout is stored. Because apply and
 * open_directly clear the layout, accessibility nodes have no dialog bounds until the next draw.
 */
#include "app/confirm/confirm_screen.h"

#include "app/confirm/notice_banner.h"
#include "core/overloaded.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

ConfirmStep ConfirmScreen::apply(const UiMessage& message, const std::vector<ConnectionProfile>& profiles,
                                 const HostKeyPromptLookup& prompt) {
    // A new or closed dialog has no drawn bounds until the next drawing.
    layout_.reset();
    ConfirmStep step;
    std::visit(Overloaded{
                   [&](const message::RequestConnect& m) {
                       // Only the connect and delete requests set step.id, and with it the effect
                       // their request returned.
                       step.effect = request_connect(state_, profiles, m.connection_id);
                       step.id = m.connection_id;
                   },
                   [&](const message::RequestDelete& m) {
                       step.effect = request_delete(state_, profiles, m.connection_id);
                       step.id = m.connection_id;
                   },
                   [&](const message::RequestTrustKey& m) {
                       // The prompt lookup is called with the connection id; its result is passed
                       // on to the request function.
                       request_trust_key(state_, profiles, m.connection_id, prompt(m.connection_id));
                   },
                   [&](const message::RequestForgetKey& m) {
                       request_forget_key(state_, profiles, m.connection_id, prompt(m.connection_id));
                   },
                   [&](const message::CancelPending&) { cancel_pending(state_); },
                   [&](const message::ConfirmPending&) { step.outcome = confirm_pending(state_, profiles, prompt); },
                   [](const auto&) {},
               },
               message);
    return step;
}

void ConfirmScreen::open_directly(PendingConfirmation pending) {
    layout_.reset();
    state_.notice.reset();
    // Opening directly clears any notice, so the new dialog appears with no banner from before.
    state_.pending = std::move(pending);
}

void ConfirmScreen::draw_notice(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds) const {
    if (state_.notice) remote::draw_notice(scene, text, *state_.notice, bounds, host::ColorTokens::dark());
}

void ConfirmScreen::draw_dialog(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds,
                                host::Point pointer, const std::vector<ConnectionProfile>& profiles,
                                HitRegions& regions) {
    if (!state_.pending) return;
    const ConfirmationTexts texts = confirmation_texts(*state_.pending, profiles);
    layout_ = draw_confirmation_dialog(scene, text, texts, bounds, pointer, host::ColorTokens::dark());
    // The Cancel and Confirm hit regions take their rectangles from the layout that was just
    // drawn.
    regions.add(message::CancelPending{}, layout_->cancel);
    regions.add(message::ConfirmPending{}, layout_->confirm);
}

void ConfirmScreen::add_access_nodes(host::AccessNode& root, const std::vector<ConnectionProfile>& profiles,
                                     const host::Rect& bounds) const {
    if (state_.notice) root.add(notice_access_node(*state_.notice, bounds));
    if (state_.pending) {
        const ConfirmationTexts texts = confirmation_texts(*state_.pending, profiles);
        // A dialog that has not been drawn since the last apply is passed a null layout.
        root.add(confirmation_access_node(texts, layout_ ? &*layout_ : nullptr));
    }
}

}  // namespace remote
