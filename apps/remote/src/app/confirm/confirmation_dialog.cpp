/*
 * Builds the texts for each kind of pending confirmation, draws the modal card from those texts
 * and returns the rectangles it used, and turns the texts and that layout into an accessibility
 * subtree. The layout from draw_confirmation_dialog gives the node bounds in
 * confirmation_access_node and the areas callers hit-test, so nodes carry bounds only after a
 * drawing. The secret prompt uses the same drawing and node functions, adding the optional text
 * field and its own DialogIds.
 */
#include "app/confirm/confirmation_dialog.h"
#include "core/overloaded.h"

#include <algorithm>

#include "app/form/text_wrap.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"

namespace remote {
namespace {

// Card geometry in scene units: the width is capped at kCardMaxWidth, and the height follows the
// wrapped line counts.
constexpr double kCardMaxWidth = 440;
constexpr double kMargin = 24;
constexpr double kPadding = 24;
constexpr double kTitleSize = 17;
constexpr double kTitleLine = 24;
constexpr double kBodySize = 13;
constexpr double kBodyLine = 19;
constexpr double kButtonHeight = 36;
constexpr double kButtonGap = 8;
constexpr double kScrimOpacity = 0.5;
constexpr double kFieldHeight = 38;
constexpr double kFieldGap = 16;

// Replaces the first and then the second "{}" in order; a marker that is absent is skipped, and
// with only one marker `second` is ignored. For example, fill("Delete {}?", "Lab") gives "Delete
// Lab?".
std::string fill(std::string_view pattern, std::string_view first, std::string_view second = {}) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, first);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, second);
    return out;
}

}  // namespace

ConfirmationTexts confirmation_texts(const PendingConfirmation& pending,
                                     const std::vector<ConnectionProfile>& profiles) {
    const ConnectionId& id = confirmation_id(pending);
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const ConnectionProfile& p) { return p.id == id; });
    // Once the profile is gone the title uses a generic phrase, so texts can still be built for a
    // removed profile.
    const std::string name = it == profiles.end() ? "this saved connection" : it->name;
    return std::visit(
        Overloaded{
            [&](const confirmation::Connect&) {
                return ConfirmationTexts{fill("Connect to {}?", name),
                                         "This opens a live remote session. Remote will recheck the saved target "
                                         "and access before anything is sent.",
                                         "Connect",
                                         "The target and access are rechecked before a remote session opens.", false};
            },
            [&](const confirmation::Delete&) {
                // Delete sets destructive, so its confirm button is drawn with the Danger kind
                // below.
                return ConfirmationTexts{fill("Delete {}?", name),
                                         "This removes the shared saved profile from Remote. It does not modify "
                                         "the remote machine.",
                                         "Delete", "This removes the shared saved profile, not the remote machine.",
                                         true};
            },
            [&](const confirmation::TrustKey& trust) {
                // The key's algorithm and fingerprint appear both in the body and in the
                // accessibility description, so both readers see what they are trusting.
                return ConfirmationTexts{
                    fill("Trust SSH key for {}?", name),
                    fill("Verify this out of band before trusting: {} {}. This pin is private to this device.",
                         trust.key.algorithm, trust.key.fingerprint),
                    "Trust key",
                    fill("Verify {} {} out of band. This device-private trust is checked again before connecting.",
                         trust.key.algorithm, trust.key.fingerprint),
                    false};
            },
            [&](const confirmation::ForgetKey&) {
                return ConfirmationTexts{fill("Forget SSH key for {}?", name),
                                         "This removes only this device's saved host-key pin. Reconnect to inspect "
                                         "and explicitly trust a replacement key.",
                                         "Forget key",
                                         "Remove this device-private pin, then reconnect to inspect a replacement "
                                         "key before trusting it.",
                                         true};
            },
        },
        pending);
}

DialogLayout draw_confirmation_dialog(host::Scene& scene, const host::TextRenderer& text,
                                      const ConfirmationTexts& texts, const host::Rect& bounds, host::Point pointer,
                                      const host::ColorTokens& tokens, host::TextInput* field) {
    // The scrim covers the whole of `bounds`; it dims only what was drawn before it, which is why
    // the card must be drawn last.
    scene.fill_rect(bounds, tokens.scrim.with_opacity(kScrimOpacity));

    // For example, bounds 400 wide give a card width of min(440, 400 − 48) = 352 and a text width
    // of 352 − 48 = 304; bounds under 48 wide clamp the width to 0.
    const double width = std::max(0.0, std::min(kCardMaxWidth, bounds.width() - 2 * kMargin));
    const double inner = std::max(0.0, width - 2 * kPadding);
    const auto title_lines = wrap_text(text, texts.title, kTitleSize, inner, host::kWeightSemibold);
    const auto body_lines = wrap_text(text, texts.text, kBodySize, inner);
    const double field_room = field ? kFieldGap + kFieldHeight : 0;
    // The height adds padding, title lines, a 10 gap, body lines, the optional field, a 22 gap,
    // the buttons and padding. With 2 title lines, 3 body lines and no field: 24 + 48 + 10 + 57 +
    // 0 + 22 + 36 + 24 = 221.
    const double height = kPadding + kTitleLine * static_cast<double>(title_lines.size()) + 10 +
                          kBodyLine * static_cast<double>(body_lines.size()) + field_room + 22 + kButtonHeight +
                          kPadding;

    const host::Point centre = bounds.center();
    DialogLayout layout;
    layout.card = host::Rect::from_size(centre.x - width / 2, centre.y - height / 2, width, height);
    host::draw_card(scene, layout.card, tokens);

    double y = layout.card.y0 + kPadding;
    const double x = layout.card.x0 + kPadding;
    for (const std::string& line : title_lines) {
        text.draw_at(scene, line, {x, y}, kTitleSize, tokens.text, host::kWeightSemibold);
        y += kTitleLine;
    }
    // This 10 matches the 10 counted in the height.
    y += 10;
    for (const std::string& line : body_lines) {
        text.draw_at(scene, line, {x, y}, kBodySize, tokens.text_muted);
        y += kBodyLine;
    }
    if (field) {
        layout.field = host::Rect::from_size(x, y + kFieldGap, inner, kFieldHeight);
        field->draw(scene, text, *layout.field, tokens);
    }

    // The buttons are placed from the card's bottom edge rather than from `y`; the 22 counted in
    // the height keeps them clear of the body or field.
    const double button_y = layout.card.y1 - kPadding - kButtonHeight;
    const double right = layout.card.x1 - kPadding;
    const double confirm_width = host::button_width(text, texts.confirm_label);
    const double cancel_width = host::button_width(text, texts.cancel_label);
    // Confirm sits against the right padding, and Cancel sits to its left, kButtonGap apart; both
    // widths follow their labels.
    layout.confirm = {right - confirm_width, button_y, right, button_y + kButtonHeight};
    layout.cancel = {layout.confirm.x0 - kButtonGap - cancel_width, button_y, layout.confirm.x0 - kButtonGap,
                     button_y + kButtonHeight};
    host::draw_button(scene, text, layout.cancel, texts.cancel_label, host::ButtonKind::Secondary,
                      host::button_state(layout.cancel, pointer, false), tokens);
    host::draw_button(scene, text, layout.confirm, texts.confirm_label,
                      texts.destructive ? host::ButtonKind::Danger : host::ButtonKind::Primary,
                      host::button_state(layout.confirm, pointer, false), tokens);
    return layout;
}

host::AccessNode confirmation_access_node(const ConfirmationTexts& texts, const DialogLayout* layout,
                                          const DialogIds& ids, const host::TextInput* field) {
    // The children are added as field, Cancel, Confirm, which fixes their order in the tree.
    host::AccessNode dialog =
        host::access_node(host::AccessRole::Dialog, std::string(ids.dialog), texts.title, texts.description);
    host::AccessNode cancel = host::access_node(host::AccessRole::Button, std::string(ids.cancel), texts.cancel_label);
    host::AccessNode confirm =
        host::access_node(host::AccessRole::Button, std::string(ids.confirm), texts.confirm_label);
    // Without a layout, every node keeps its default bounds.
    if (layout) {
        dialog.bounds = layout->card;
        cancel.bounds = layout->cancel;
        confirm.bounds = layout->confirm;
    }
    if (field) {
        host::AccessNode input = host::access_node(host::AccessRole::TextField, std::string(ids.field),
                                                   field->placeholder(), field->masked() ? "Hidden text" : "");
        input.value = field->shown();
        input.focused = field->focused();
        if (layout) input.bounds = layout->field;
        dialog.add(std::move(input));
    }
    dialog.add(std::move(cancel));
    dialog.add(std::move(confirm));
    return dialog;
}

std::optional<DialogButton> dialog_access_action(std::string_view id, host::AccessAction action, const DialogIds& ids) {
    // Only Press maps to a button; matching against the given ids lets one function serve both
    // dialog kinds.
    if (action != host::AccessAction::Press) return std::nullopt;
    if (id == ids.confirm) return DialogButton::Confirm;
    if (id == ids.cancel) return DialogButton::Cancel;
    return std::nullopt;
}

}  // namespace remote
