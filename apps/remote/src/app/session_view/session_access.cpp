/*
 * Builds the session view's accessibility tree and maps node ids back to the controls they stand
 * for. The heading, the status label and the disconnect-or-back node are always present. The other
 * nodes appear only for the status and connection kind that show them. Bounds come from the last
 * paint's button regions. Lookups rebuild the tree from the same input, so an id acts only while
 * its node exists.
 */
#include "app/session_view/session_access.h"

#include <string>

namespace remote {

namespace {

using host::AccessRole;

constexpr std::string_view kGroupId = "remote.session";
constexpr std::string_view kScaleId = "remote.session.scale";
constexpr std::string_view kFullscreenId = "remote.session.fullscreen";
constexpr std::string_view kDisconnectId = "remote.session.disconnect";
constexpr std::string_view kMenuId = "remote.session.menu";

std::string menu_entry_id(SessionMenuItem item) {
    // A menu entry's id is the menu id plus a dot and the entry's slug, so it never equals
    // kMenuId.
    return std::string(kMenuId) + "." + std::string(session_menu_slug(item));
}

bool has_status(const SessionViewInput& input, SessionStatus::Kind kind) {
    return input.status && input.status->kind == kind;
}

std::string connection_node_id(const ConnectionProfile& profile, std::string_view action) {
    // Each per-profile id ends in its action after a colon, and session_button_for_node picks the
    // control by that suffix.
    return "remote.connection:" + profile.id.to_string() + ":" + std::string(action);
}

std::optional<host::Rect> bounds_of(const SessionViewFrame& frame, SessionButton button) {
    // The first region for the button wins. With no region there are no bounds, as with the empty
    // frame a lookup passes.
    for (const ButtonRegion& region : frame.buttons)
        if (region.button == button) return region.rect;
    return std::nullopt;
}

// What the page says besides its status: a status page's title and lines, one a line.
std::string page_text(const SessionPage& page) {
    // A page that is neither a deleted profile nor a status page adds no text.
    if (std::holds_alternative<session_page::ProfileGone>(page)) return std::string(kProfileGoneText);
    const auto* card = std::get_if<StatusPage>(&page);
    if (!card) return "";
    std::string text = card->title;
    // Title "Failed" with lines "a" and "b" gives "Failed\na\nb".
    for (const std::string& line : card->lines) text += "\n" + line;
    return text;
}

host::AccessNode node(AccessRole role, std::string id, std::string label,
                      std::optional<host::Rect> bounds = std::nullopt) {
    host::AccessNode n = host::access_node(role, std::move(id), std::move(label));
    n.bounds = bounds;
    return n;
}

}  // namespace

host::AccessNode session_access_tree(const SessionViewInput& input, const SessionViewFrame& frame) {
    using Kind = SessionStatus::Kind;
    host::AccessNode group = host::access_node(AccessRole::Group, std::string(kGroupId), "Remote session");
    group.add(
        node(AccessRole::Heading, "remote.session.heading", input.profile ? input.profile->name : "Remote session"));
    const SessionPage page = choose_session_page(input.profile, input.status);
    // The page's text becomes the status label's description and gets no node of its own.
    group.add(node(AccessRole::Label, "remote.session.status", session_status_text(input.status))).description =
        page_text(page);

    const bool connected = has_status(input, Kind::Connected);
    // Kinds that show an image get the desktop wording plus the scale and fullscreen nodes; any
    // other kind is described as a terminal.
    const bool image = input.profile && shows_image(input.profile->kind);
    if (connected) {
        host::AccessNode surface =
            node(AccessRole::Image, "remote.session.surface",
                 image ? "Interactive remote desktop" : "Interactive SSH terminal", frame.surface);
        surface.description = "Keyboard and pointer input are sent to the remote machine";
        group.add(std::move(surface));
    }
    if (connected && image) {
        host::AccessNode scale = node(AccessRole::Toggle, std::string(kScaleId), "Scale remote desktop to fit",
                                      bounds_of(frame, SessionButton::Scale));
        scale.selected = input.fit;
        group.add(std::move(scale));
        group.add(node(AccessRole::Button, std::string(kFullscreenId),
                       input.fullscreen ? "Exit fullscreen" : "Enter fullscreen",
                       bounds_of(frame, SessionButton::Fullscreen)));
    }
    // Only VNC gets the menu node, and its entries appear only while the menu is open.
    if (connected && input.profile && input.profile->kind == ConnectionKind::Vnc) {
        host::AccessNode menu =
            node(AccessRole::Button, std::string(kMenuId), "Session menu", bounds_of(frame, SessionButton::Menu));
        menu.description = "Keys to send and view options (F8)";
        if (input.menu) {
            for (std::size_t i = 0; i < input.menu->entries.size(); ++i) {
                const SessionMenuEntry& entry = input.menu->entries[i];
                std::optional<host::Rect> bounds;
                // Entry i takes the i-th painted item rect, if the last paint laid out that many.
                if (frame.menu && i < frame.menu->items.size()) bounds = frame.menu->items[i];
                host::AccessNode item = node(entry.checkable ? AccessRole::Toggle : AccessRole::Button,
                                             menu_entry_id(entry.item), std::string(entry.label), bounds);
                item.selected = entry.checked;
                item.focused = input.menu->focus == entry.item;
                // A disabled entry stays visible but takes no action; session_menu_item_for_node
                // refuses it as well.
                if (!entry.enabled) item.actions.clear();
                menu.add(std::move(item));
            }
        }
        group.add(std::move(menu));
    }
    if (input.profile && has_status(input, Kind::Failed))
        group.add(node(AccessRole::Button, connection_node_id(*input.profile, "connect"), "Retry connection",
                       bounds_of(frame, SessionButton::Retry)));
    // Only the key buttons of the status page become nodes here, because retry and edit are added
    // by status.
    if (const auto* card = std::get_if<StatusPage>(&page)) {
        for (const SessionButton button : status_page_buttons(*card, input.profile->kind, input.host_key)) {
            if (button != SessionButton::TrustKey && button != SessionButton::ForgetKey) continue;
            const bool trust = button == SessionButton::TrustKey;
            group.add(node(AccessRole::Button, connection_node_id(*input.profile, trust ? "trust-key" : "forget-key"),
                           std::string(button_label(button, input.fit)), bounds_of(frame, button)));
        }
    }
    if (input.profile && has_status(input, Kind::Unavailable))
        group.add(node(AccessRole::Button, connection_node_id(*input.profile, "edit"), "Edit connection",
                       bounds_of(frame, SessionButton::EditProfile)));
    // One id serves both endings: Disconnect while connected, Back to list otherwise.
    const SessionButton end = connected ? SessionButton::Disconnect : SessionButton::BackToList;
    group.add(node(AccessRole::Button, std::string(kDisconnectId), connected ? "Disconnect" : "Back to list",
                   bounds_of(frame, end)));
    return group;
}

std::optional<SessionButton> session_button_for_node(std::string_view node_id, const SessionViewInput& input) {
    // An empty frame changes only the bounds, not which nodes exist, and existence is all this
    // lookup checks.
    const host::AccessNode tree = session_access_tree(input, {});
    // The group node and any id missing from the current tree act on nothing, so a stale id does
    // nothing.
    if (node_id == kGroupId || !host::find_access_node(tree, node_id)) return std::nullopt;
    if (node_id == kScaleId) return SessionButton::Scale;
    if (node_id == kFullscreenId) return SessionButton::Fullscreen;
    if (node_id == kMenuId) return SessionButton::Menu;
    if (node_id == kDisconnectId)
        return has_status(input, SessionStatus::Kind::Connected) ? SessionButton::Disconnect
                                                                 : SessionButton::BackToList;
    // Profile nodes are told apart by suffix alone; the tree lookup above has already vouched for
    // the id.
    if (node_id.ends_with(":connect")) return SessionButton::Retry;
    if (node_id.ends_with(":trust-key")) return SessionButton::TrustKey;
    if (node_id.ends_with(":forget-key")) return SessionButton::ForgetKey;
    if (node_id.ends_with(":edit")) return SessionButton::EditProfile;
    return std::nullopt;
}

std::optional<SessionMenuItem> session_menu_item_for_node(std::string_view node_id, const SessionViewInput& input) {
    if (!input.menu) return std::nullopt;
    // Only enabled entries match.
    for (const SessionMenuEntry& entry : input.menu->entries)
        if (entry.enabled && node_id == menu_entry_id(entry.item)) return entry.item;
    return std::nullopt;
}

}  // namespace remote
