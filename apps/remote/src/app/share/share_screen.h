#pragma once
// This machine's screen as others ask for it: the consent dialog for the oldest device waiting
// for an answer, and the strip along the bottom-left corner that says who watches (with Stop
// sharing) and shows this machine's id (with Copy). What the host reports is taken as it is;
// answers go back as messages the frame hands to the host.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/confirm/confirmation_dialog.h"
#include "app/hit_regions.h"
#include "host/app/application.h"
#include "host/ui/access/access_node.h"

namespace remote {

inline constexpr DialogIds kShareDialogIds{"remote.share.dialog", "remote.share.deny", "remote.share.allow", {}};
inline constexpr std::string_view kMachineIdNodeId = "remote.machine.id";
inline constexpr std::string_view kCopyMachineIdNodeId = "remote.machine.copy";
// Followed by the request's id.
inline constexpr std::string_view kStopSharingNodePrefix = "remote.share.stop.";

ConfirmationTexts share_consent_texts(const host::ShareRequest& request);
// "Sharing this screen with NAME".
std::string sharing_line(const host::ShareRequest& request);

class ShareScreen {
public:
    // True when the requests differ from the ones held before.
    bool update(std::vector<host::ShareRequest> requests);
    // The oldest request still waiting for an answer; it is what the dialog asks about.
    const host::ShareRequest* asking() const;
    bool dialog_open() const { return asking() != nullptr; }
    const std::vector<host::ShareRequest>& requests() const { return requests_; }

    void draw_dialog(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds, host::Point pointer,
                     HitRegions& regions);
    // Along the bottom-left corner of `area`; the machine id shows only when one is given.
    // How far up from the bottom of its area the strip reaches; 0 when it shows nothing.
    double strip_height(bool machine_id_shown) const;
    void draw_strip(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds, host::Point pointer,
                    std::string_view machine_id, HitRegions& regions);
    void add_dialog_node(host::AccessNode& root) const;
    void add_strip_nodes(host::AccessNode& root, std::string_view machine_id) const;
    // The message an action on one of these nodes means; none for other nodes.
    std::optional<UiMessage> access_action(std::string_view id, host::AccessAction action) const;

private:
    struct StripLine {
        host::Rect line;
        host::Rect button;
    };
    std::vector<host::ShareRequest> requests_;
    std::optional<DialogLayout> dialog_layout_;  // from the last drawing
    std::vector<StripLine> strip_;               // sharing lines, then the machine id's
};

}  // namespace remote
