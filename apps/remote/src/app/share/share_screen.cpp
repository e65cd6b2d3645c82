/*
 * Builds the screen-sharing UI from the host's share requests: a consent dialog for the first
 * request not yet sharing, and a bottom strip with a Stop line for each active share plus an
 * optional machine-id line with Copy. Drawing records the dialog layout and each strip line's
 * rectangles, and the accessibility methods reuse them as node bounds, so those bounds reflect the
 * last draw. Presses arrive through hit regions added while drawing or through access_action,
 * which maps node ids to the same messages.
 */
#include "app/share/share_screen.h"

#include <algorithm>
#include <charconv>

#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/tokens.h"

namespace remote {
namespace {

constexpr double kMargin = 16;
constexpr double kMaxWidth = 760;  // room for a whole endpoint id
constexpr double kLineHeight = 40;
constexpr double kPadding = 10;
constexpr double kButtonHeight = 28;
constexpr double kTextSize = 13;
constexpr std::string_view kStopLabel = "Stop sharing";
constexpr std::string_view kCopyLabel = "Copy";

std::string machine_id_line(std::string_view id) {
    return "This machine's id: " + std::string(id);
}

// The pointers point into `requests`, so they are valid only while that vector is unchanged.
std::vector<const host::ShareRequest*> sharing(const std::vector<host::ShareRequest>& requests) {
    std::vector<const host::ShareRequest*> out;
    for (const host::ShareRequest& r : requests)
        if (r.sharing) out.push_back(&r);
    return out;
}

}  // namespace

ConfirmationTexts share_consent_texts(const host::ShareRequest& request) {
    ConfirmationTexts texts{
        "Share this screen with " + request.name + "?",
        "The device " + request.name + " (" + request.endpoint_id +
            ") asks to see and control this screen. Allow it only if it is one of your devices; you can stop "
            "sharing at any time.",
        "Allow",
        "Allowing lets this device see the screen and use its keyboard and pointer until sharing stops.",
        false,
    };
    texts.cancel_label = "Deny";
    return texts;
}

std::string sharing_line(const host::ShareRequest& request) {
    return "Sharing this screen with " + request.name;
}

bool ShareScreen::update(std::vector<host::ShareRequest> requests) {
    if (requests == requests_) return false;
    const host::ShareRequest* before = asking();
    // The layout is dropped when the request being asked about changes or none is left, so the new
    // dialog's nodes never take the old dialog's rectangles. It is kept when only other requests
    // change.
    const std::uint64_t asked = before ? before->id : 0;
    requests_ = std::move(requests);
    if (const host::ShareRequest* now = asking(); !now || now->id != asked) dialog_layout_.reset();
    return true;
}

const host::ShareRequest* ShareScreen::asking() const {
    auto it = std::find_if(requests_.begin(), requests_.end(), [](const host::ShareRequest& r) { return !r.sharing; });
    return it == requests_.end() ? nullptr : &*it;
}

void ShareScreen::draw_dialog(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds,
                              host::Point pointer, HitRegions& regions) {
    const host::ShareRequest* request = asking();
    if (!request) return;
    // The layout is kept for add_dialog_node's bounds. The Deny and Allow regions carry this
    // request's id.
    dialog_layout_ = draw_confirmation_dialog(scene, text, share_consent_texts(*request), bounds, pointer,
                                              host::ColorTokens::dark());
    regions.add(message::DenyShare{request->id}, dialog_layout_->cancel);
    regions.add(message::AllowShare{request->id}, dialog_layout_->confirm);
}

double ShareScreen::strip_height(bool machine_id_shown) const {
    // Example: two active shares plus the machine id give 16 + 40 × 3 = 136; with nothing to show
    // the result is 0, not a bare margin.
    const std::size_t lines = sharing(requests_).size() + (machine_id_shown ? 1 : 0);
    return lines == 0 ? 0 : kMargin + kLineHeight * static_cast<double>(lines);
}

void ShareScreen::draw_strip(host::Scene& scene, host::TextRenderer& text, const host::Rect& bounds,
                             host::Point pointer, std::string_view machine_id, HitRegions& regions) {
    // Cleared first, so a draw that shows nothing leaves no rectangles for add_strip_nodes.
    strip_.clear();
    struct Line {
        std::string text;
        std::string_view button;
        UiMessage message;
    };
    std::vector<Line> lines;
    for (const host::ShareRequest* r : sharing(requests_))
        lines.push_back({sharing_line(*r), kStopLabel, message::StopSharing{r->id}});
    if (!machine_id.empty()) lines.push_back({machine_id_line(machine_id), kCopyLabel, message::CopyMachineId{}});
    if (lines.empty()) return;

    const host::ColorTokens tokens = host::ColorTokens::dark();
    // At most kMaxWidth, inset by the margin on each side: a 500-wide area gives 468, and an area
    // narrower than both margins gives 0.
    const double width = std::max(0.0, std::min(kMaxWidth, bounds.width() - 2 * kMargin));
    const double height = kLineHeight * static_cast<double>(lines.size());
    const host::Rect card = host::Rect::from_size(bounds.x0 + kMargin, bounds.y1 - kMargin - height, width, height);
    host::draw_card(scene, card, tokens);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const host::Rect line =
            host::Rect::from_size(card.x0, card.y0 + kLineHeight * static_cast<double>(i), width, kLineHeight);
        const double button_width = host::button_width(text, lines[i].button);
        // Buttons are centred in their line, (40 − 28) / 2 = 6 above and below; the label gets the
        // width left of the button and is clipped to it.
        const double top = line.y0 + (kLineHeight - kButtonHeight) / 2;
        const host::Rect button{line.x1 - kPadding - button_width, top, line.x1 - kPadding, top + kButtonHeight};
        const host::Rect label{line.x0 + kPadding, line.y0, button.x0 - kPadding, line.y1};
        scene.push_layer(label, 1.0);
        host::draw_text_in(scene, text, label, lines[i].text, kTextSize, tokens.text);
        scene.pop_layer();
        host::draw_button(scene, text, button, lines[i].button, host::ButtonKind::Secondary,
                          host::button_state(button, pointer, false), tokens);
        regions.add(lines[i].message, button);
        // Kept in drawing order, sharing lines first, for add_strip_nodes to match by index.
        strip_.push_back({line, button});
    }
}

void ShareScreen::add_dialog_node(host::AccessNode& root) const {
    const host::ShareRequest* request = asking();
    if (!request) return;
    root.add(confirmation_access_node(share_consent_texts(*request), dialog_layout_ ? &*dialog_layout_ : nullptr,
                                      kShareDialogIds));
}

void ShareScreen::add_strip_nodes(host::AccessNode& root, std::string_view machine_id) const {
    std::size_t drawn = 0;
    // Nodes are matched to drawn lines by position; a node past the last drawn line gets no bounds
    // here.
    auto place = [&](host::AccessNode& label, host::AccessNode& button) {
        if (drawn < strip_.size()) {
            label.bounds = strip_[drawn].line;
            button.bounds = strip_[drawn].button;
        }
        ++drawn;
    };
    for (const host::ShareRequest* r : sharing(requests_)) {
        const std::string id = std::to_string(r->id);
        host::AccessNode line =
            host::access_node(host::AccessRole::Label, "remote.share.viewer." + id, sharing_line(*r), r->endpoint_id);
        line.actions.clear();
        host::AccessNode stop =
            host::access_node(host::AccessRole::Button, std::string(kStopSharingNodePrefix) + id,
                              std::string(kStopLabel), "Ends " + r->name + "'s view of this screen");
        place(line, stop);
        root.add(std::move(line));
        root.add(std::move(stop));
    }
    if (machine_id.empty()) return;
    host::AccessNode line = host::access_node(host::AccessRole::Label, std::string(kMachineIdNodeId),
                                              "This machine's id", "Give it to another device to reach this one");
    line.actions.clear();
    line.value = std::string(machine_id);
    host::AccessNode copy = host::access_node(host::AccessRole::Button, std::string(kCopyMachineIdNodeId),
                                              std::string(kCopyLabel), "Copies this machine's id to the clipboard");
    place(line, copy);
    root.add(std::move(line));
    root.add(std::move(copy));
}

std::optional<UiMessage> ShareScreen::access_action(std::string_view id, host::AccessAction action) const {
    if (action != host::AccessAction::Press) return std::nullopt;
    if (const host::ShareRequest* request = asking()) {
        // While a request waits, the dialog's ids are checked first, and any dialog button other
        // than Confirm denies.
        if (const std::optional<DialogButton> button = dialog_access_action(id, action, kShareDialogIds)) {
            if (*button == DialogButton::Confirm) return message::AllowShare{request->id};
            return message::DenyShare{request->id};
        }
    }
    if (id == kCopyMachineIdNodeId) return message::CopyMachineId{};
    if (id.starts_with(kStopSharingNodePrefix)) {
        id.remove_prefix(kStopSharingNodePrefix.size());
        std::uint64_t request = 0;
        // The rest of the id must be a whole decimal number, and no message results from trailing
        // characters or overflow. A request that has stopped sharing gives no message either.
        const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), request);
        if (error != std::errc() || end != id.data() + id.size()) return std::nullopt;
        const bool shared = std::any_of(requests_.begin(), requests_.end(),
                                        [&](const host::ShareRequest& r) { return r.sharing && r.id == request; });
        if (shared) return message::StopSharing{request};
    }
    return std::nullopt;
}

}  // namespace remote
