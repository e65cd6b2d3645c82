#pragma once
// The modal card of an open confirmation: its texts, its drawing over everything else, and
// its accessibility nodes. The card is the application's one dialog: with a text field it
// also asks for a session's secret.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/confirm/confirmation.h"
#include "host/ui/access/access_node.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/text_input.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

inline constexpr std::string_view kDialogNodeId = "remote.confirmation.dialog";
inline constexpr std::string_view kDialogConfirmNodeId = "remote.confirmation.confirm";
inline constexpr std::string_view kDialogCancelNodeId = "remote.confirmation.cancel";

// The accessibility ids of one kind of dialog; `field` only for a dialog with a text field.
struct DialogIds {
    std::string_view dialog;
    std::string_view cancel;
    std::string_view confirm;
    std::string_view field;
};
inline constexpr DialogIds kConfirmationIds{kDialogNodeId, kDialogCancelNodeId, kDialogConfirmNodeId, {}};

struct ConfirmationTexts {
    std::string title;
    std::string text;
    std::string confirm_label;
    std::string description;   // the dialog node's
    bool destructive = false;  // delete and forget draw their confirm button as dangerous
    std::string cancel_label = "Cancel";
};

// The title names the profile's current name, or "this saved connection" once it is gone.
ConfirmationTexts confirmation_texts(const PendingConfirmation& pending,
                                     const std::vector<ConnectionProfile>& profiles);

struct DialogLayout {
    host::Rect card;
    host::Rect cancel;   // CancelPending
    host::Rect confirm;  // ConfirmPending
    std::optional<host::Rect> field;
};

// Dims `bounds` and draws the card centred in it, with `field` above the buttons when given.
// Draw it last.
DialogLayout draw_confirmation_dialog(host::Scene& scene, const host::TextRenderer& text,
                                      const ConfirmationTexts& texts, const host::Rect& bounds, host::Point pointer,
                                      const host::ColorTokens& tokens, host::TextInput* field = nullptr);

// The dialog container with its field, if any, and its cancel and confirm buttons (bounds from
// the layout, if any). A masked field's value is its dots.
host::AccessNode confirmation_access_node(const ConfirmationTexts& texts, const DialogLayout* layout = nullptr,
                                          const DialogIds& ids = kConfirmationIds,
                                          const host::TextInput* field = nullptr);

enum class DialogButton { Cancel, Confirm };
// The button a press on a dialog node means; none for any other node or action.
std::optional<DialogButton> dialog_access_action(std::string_view id, host::AccessAction action,
                                                 const DialogIds& ids = kConfirmationIds);

}  // namespace remote
