#pragma once
// The modal card of an open confirmation: its texts, its drawing over everything else, and
// its accessibility nodes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/confirm/confirmation.h"
#include "host/ui/access/access_node.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace remote {

inline constexpr std::string_view kDialogNodeId = "remote.confirmation.dialog";
inline constexpr std::string_view kDialogConfirmNodeId = "remote.confirmation.confirm";
inline constexpr std::string_view kDialogCancelNodeId = "remote.confirmation.cancel";

struct ConfirmationTexts {
    std::string title;
    std::string text;
    std::string confirm_label;
    std::string description;   // the dialog node's
    bool destructive = false;  // delete and forget draw their confirm button as dangerous
};

// The title names the profile's current name, or "this saved connection" once it is gone.
ConfirmationTexts confirmation_texts(const PendingConfirmation& pending,
                                     const std::vector<ConnectionProfile>& profiles);

struct DialogLayout {
    host::Rect card;
    host::Rect cancel;   // CancelPending
    host::Rect confirm;  // ConfirmPending
};

// Dims `bounds` and draws the card centred in it. Draw it last.
DialogLayout draw_confirmation_dialog(host::Scene& scene, const host::TextRenderer& text,
                                      const ConfirmationTexts& texts, const host::Rect& bounds, host::Point pointer,
                                      const host::ColorTokens& tokens);

// The dialog container with its confirm and cancel buttons (bounds from the layout, if any).
host::AccessNode confirmation_access_node(const ConfirmationTexts& texts, const DialogLayout* layout = nullptr);

enum class DialogButton { Cancel, Confirm };
// The button a press on a dialog node means; none for any other node or action.
std::optional<DialogButton> dialog_access_action(std::string_view id, host::AccessAction action);

}  // namespace remote
