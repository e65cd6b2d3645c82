#pragma once
// Paints the session view for one frame and reports where its controls are, so the caller can
// build hit regions and accessibility from the same layout.
#include <optional>
#include <vector>

#include "app/session_view/session_geometry.h"
#include "app/session_view/session_menu.h"
#include "app/session_view/session_page.h"
#include "app/session_view/terminal_drawing.h"
#include "host/ui/pixel_buffer.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"
#include "vt/terminal_screen.h"

namespace remote {

// Everything the view shows this frame; read-only views of the caller's state.
struct SessionViewInput {
    const ConnectionProfile* profile = nullptr;  // the active session's profile; null when gone
    std::optional<SessionStatus> status;         // none when there is no session
    HostKeyDecision host_key = HostKeyDecision::None;
    bool fit = true;
    bool fullscreen = false;
    host::Point pan;           // how far into an unscaled image larger than the surface the view looks
    host::SharedPixels image;  // image sessions: the displayed image, if any
    // The remote pointer's shape, drawn at the pointer over the image, and its hotspot.
    host::SharedPixels cursor;
    host::Point cursor_hotspot;
    const TerminalScreen* terminal = nullptr;  // SSH sessions
    TerminalView terminal_view;
    std::optional<host::Point> pointer;  // for the buttons' hover and press looks
    bool pointer_down = false;
    // A remote desktop: nothing goes to it, and its session menu when open.
    bool view_only = false;
    struct Menu {
        std::vector<SessionMenuEntry> entries;
        std::optional<SessionMenuItem> focus;
    };
    std::optional<Menu> menu;
};

struct SessionViewFrame {
    std::vector<ButtonRegion> buttons;      // every clickable control, in drawing order
    std::optional<host::Rect> surface;      // the live page's surface
    std::optional<host::Rect> drawn_image;  // where the image went, for pointer mapping
    std::vector<PanBar> pan_bars;           // an unscaled image's scroll bars
    std::optional<SessionMenuLayout> menu;  // the open session menu
    // The pointer is over the image and the remote side gave its shape: the host's own goes.
    bool hides_pointer = false;
};

// Where the remote pointer's shape is drawn for `input.pointer` over an image drawn at `drawn`;
// nothing when it is not drawn.
std::optional<host::Rect> remote_pointer_rect(const SessionViewInput& input, const host::Rect& surface,
                                              const host::Rect& drawn);

SessionViewFrame draw_session_view(host::Scene& scene, const host::TextRenderer& text, const host::Rect& content,
                                   const SessionViewInput& input, const host::ColorTokens& tokens);

}  // namespace remote
