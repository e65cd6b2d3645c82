/*
 * Builds the session menu's entries from the settings, names each item for accessibility, gives
 * each send item the keys it presses, moves keyboard focus among enabled entries and places the
 * menu on the surface. The vector from session_menu_entries is what step_menu_focus and
 * session_menu_layout take, and layout.items[i] belongs to entries[i], so drawing and hit-testing
 * go by the same index. The two switches come after the six send entries, and the layout sets a
 * gap between the two groups.
 */
#include "app/session_view/session_menu.h"

#include <algorithm>

namespace remote {
namespace {

constexpr double kMenuPadding = 6;
constexpr double kMenuEdge = 12;
constexpr double kSwitchGap = 9;  // between the keys and the switches

// The two checkable entries; the layout uses this both to add the gap's height and to find where
// the gap goes.
bool is_switch(SessionMenuItem item) {
    return item == SessionMenuItem::ViewOnly || item == SessionMenuItem::ResizeRemote;
}

constexpr VncKeyInput kControl{"Control", "ControlLeft", "", true};
constexpr VncKeyInput kAlt{"Alt", "AltLeft", "", true};

}  // namespace

std::vector<SessionMenuEntry> session_menu_entries(const SessionMenuSettings& s) {
    // In view-only mode every send entry is disabled, so focus skips them, while View only stays
    // enabled so it can be turned off again. Resize is shown ticked only when the server can
    // resize, so a saved wish shows unticked on a server that cannot.
    const bool send = !s.view_only;
    return {
        {SessionMenuItem::SendCtrlAltDel, "Send Ctrl+Alt+Del", false, false, send},
        {SessionMenuItem::SendAltTab, "Send Alt+Tab", false, false, send},
        {SessionMenuItem::SendAltF4, "Send Alt+F4", false, false, send},
        {SessionMenuItem::SendSuper, "Send Super", false, false, send},
        {SessionMenuItem::SendPrintScreen, "Send Print Screen", false, false, send},
        {SessionMenuItem::SendF8, "Send F8", false, false, send},
        {SessionMenuItem::ViewOnly, "View only", true, s.view_only, true},
        {SessionMenuItem::ResizeRemote, "Resize remote desktop to window", true, s.resize_remote && s.can_resize,
         s.can_resize},
    };
}

std::string_view session_menu_slug(SessionMenuItem item) {
    switch (item) {
        case SessionMenuItem::SendCtrlAltDel: return "send-ctrl-alt-del";
        case SessionMenuItem::SendAltTab: return "send-alt-tab";
        case SessionMenuItem::SendAltF4: return "send-alt-f4";
        case SessionMenuItem::SendSuper: return "send-super";
        case SessionMenuItem::SendPrintScreen: return "send-print-screen";
        case SessionMenuItem::SendF8: return "send-f8";
        case SessionMenuItem::ViewOnly: return "view-only";
        case SessionMenuItem::ResizeRemote: return "resize-remote";
    }
    // Reached only for a value outside the enumeration.
    return "";
}

std::vector<VncKeyInput> session_menu_chord(SessionMenuItem item) {
    switch (item) {
        case SessionMenuItem::SendCtrlAltDel: return {kControl, kAlt, {"Delete", "Delete", "", true}};
        case SessionMenuItem::SendAltTab: return {kAlt, {"Tab", "Tab", "", true}};
        case SessionMenuItem::SendAltF4: return {kAlt, {"F4", "F4", "", true}};
        case SessionMenuItem::SendSuper: return {{"Meta", "MetaLeft", "", true}};
        case SessionMenuItem::SendPrintScreen: return {{"PrintScreen", "PrintScreen", "", true}};
        case SessionMenuItem::SendF8: return {{"F8", "F8", "", true}};
        case SessionMenuItem::ViewOnly:
        case SessionMenuItem::ResizeRemote: break;
    }
    return {};
}

std::optional<SessionMenuItem> step_menu_focus(const std::vector<SessionMenuEntry>& entries,
                                               std::optional<SessionMenuItem> from, int step) {
    const auto count = static_cast<long>(entries.size());
    // An empty list or a zero step hands back `from` unchanged, even when that entry is disabled.
    if (count == 0 || step == 0) return from;
    // A start just outside the list makes the first move land on index 0 for a positive step or on
    // the last index for a negative one; a `from` not found in the list starts the same way.
    long at = step > 0 ? -1 : count;
    for (long i = 0; from && i < count; ++i)
        if (entries[static_cast<std::size_t>(i)].item == *from) at = i;
    // At most `count` moves, so the loop ends when no entry is enabled.
    for (long tried = 0; tried < count; ++tried) {
        // The second modulo keeps the index non-negative: with 8 entries, at 0 and step −1, (−1 %
        // 8) is −1, plus 8 is 7, so focus wraps to the last entry.
        at = ((at + step) % count + count) % count;
        if (entries[static_cast<std::size_t>(at)].enabled) return entries[static_cast<std::size_t>(at)].item;
    }
    return std::nullopt;
}

SessionMenuLayout session_menu_layout(const host::Rect& surface, const std::optional<host::Rect>& anchor,
                                      const std::vector<SessionMenuEntry>& entries) {
    // Eight entries give 12 + 32 × 8 = 268, and 277 once the gap between keys and switches is
    // added.
    double height = 2 * kMenuPadding + kSessionMenuItemHeight * static_cast<double>(entries.size());
    const bool has_switches =
        std::any_of(entries.begin(), entries.end(), [](const auto& e) { return is_switch(e.item); });
    const bool has_keys = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return !is_switch(e.item); });
    if (has_switches && has_keys) height += kSwitchGap;
    // Right edges align with the Menu button and the top sits 4 below it; without an anchor the
    // menu sits 12 in from the surface's top right.
    const double right = anchor ? anchor->x1 : surface.x1 - kMenuEdge;
    const double top = anchor ? anchor->y1 + 4 : surface.y0 + kMenuEdge;
    const double x0 = std::max(surface.x0, right - kSessionMenuWidth);
    // The min lifts the menu so its bottom stays inside; the max then keeps its top inside,
    // winning when the menu is taller than the surface.
    const double y0 = std::max(surface.y0, std::min(top, surface.y1 - height));
    SessionMenuLayout layout{host::Rect::from_size(x0, y0, kSessionMenuWidth, height), {}};
    double y = y0 + kMenuPadding;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The gap goes before a switch that follows a key entry, which, in the order
        // session_menu_entries gives, happens once, matching the single gap counted in the height.
        if (i > 0 && is_switch(entries[i].item) && !is_switch(entries[i - 1].item)) y += kSwitchGap;
        layout.items.push_back(
            host::Rect::from_size(x0 + kMenuPadding, y, kSessionMenuWidth - 2 * kMenuPadding, kSessionMenuItemHeight));
        y += kSessionMenuItemHeight;
    }
    return layout;
}

}  // namespace remote
