#pragma once
// The remote desktop's session menu: keys the local desktop would keep for itself, sent on
// request, and the view's switches. Its entries, their order and where they are drawn.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "host/ui/geometry.h"
#include "rfb/vnc_input.h"

namespace remote {

enum class SessionMenuItem : std::uint8_t {
    SendCtrlAltDel,
    SendAltTab,
    SendAltF4,
    SendSuper,
    SendPrintScreen,
    SendF8,
    ViewOnly,
    ResizeRemote,
};

// The switches the menu shows and whether the server can be asked for a size.
struct SessionMenuSettings {
    bool view_only = false;
    bool resize_remote = false;
    bool can_resize = false;
};

struct SessionMenuEntry {
    SessionMenuItem item = SessionMenuItem::SendCtrlAltDel;
    std::string_view label;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    bool operator==(const SessionMenuEntry&) const = default;
};

// Every entry in order: nothing can be sent in view-only mode, and the server must take size
// requests for the window to resize it.
std::vector<SessionMenuEntry> session_menu_entries(const SessionMenuSettings& settings);

// The entry's part of its accessibility id: "send-ctrl-alt-del", "view-only", ...
std::string_view session_menu_slug(SessionMenuItem item);

// The keys a send entry presses in order and lets go in reverse; none for a switch.
std::vector<VncKeyInput> session_menu_chord(SessionMenuItem item);

// The enabled entry `step` places after `from` (wrapping), or the first (or last, for a
// negative step) enabled one when nothing has focus; none when no entry is enabled.
std::optional<SessionMenuItem> step_menu_focus(const std::vector<SessionMenuEntry>& entries,
                                               std::optional<SessionMenuItem> from, int step);

inline constexpr double kSessionMenuWidth = 290;
inline constexpr double kSessionMenuItemHeight = 32;

struct SessionMenuLayout {
    host::Rect menu;
    std::vector<host::Rect> items;  // one for each entry, in order
};

// Below the header's Menu button, right edges aligned, or at the surface's top right when
// there is no header; kept inside `surface` where it fits.
SessionMenuLayout session_menu_layout(const host::Rect& surface, const std::optional<host::Rect>& anchor,
                                      const std::vector<SessionMenuEntry>& entries);

}  // namespace remote
