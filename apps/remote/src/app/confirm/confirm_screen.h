#pragma once
// The confirmations as a screen of the application: the dialog that may be open over any view,
// the notice banner, and the layout of the dialog's last drawing.
#include <optional>
#include <string>
#include <vector>

#include "app/confirm/confirmation.h"
#include "app/confirm/confirmation_dialog.h"
#include "app/hit_regions.h"
#include "host/ui/access/access_node.h"

namespace remote {

// What a confirmation message leaves the application to do.
struct ConfirmStep {
    RequestEffect effect = RequestEffect::None;
    std::optional<ConnectionId> id;  // the profile the effect is about
    ConfirmOutcome outcome = confirmed::Nothing{};
};

class ConfirmScreen {
public:
    ConfirmationState& state() { return state_; }
    const std::optional<PendingConfirmation>& pending() const { return state_.pending; }
    bool open() const { return state_.pending.has_value(); }
    const std::optional<std::string>& notice() const { return state_.notice; }
    void set_notice(std::string notice) { state_.notice = std::move(notice); }

    // A request, Confirm or Cancel.
    ConfirmStep apply(const UiMessage& message, const std::vector<ConnectionProfile>& profiles,
                      const HostKeyPromptLookup& prompt);
    // Opens a dialog without the request that would normally lead to it (review scenes).
    void open_directly(PendingConfirmation pending);

    void draw_notice(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds) const;
    void draw_dialog(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds, host::Point pointer,
                     const std::vector<ConnectionProfile>& profiles, HitRegions& regions);
    // The notice and the open dialog.
    void add_access_nodes(host::AccessNode& root, const std::vector<ConnectionProfile>& profiles,
                          const host::Rect& bounds) const;

private:
    ConfirmationState state_;
    std::optional<DialogLayout> layout_;  // from the last drawing of the dialog
};

}  // namespace remote
