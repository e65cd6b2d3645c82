#pragma once
// The interface state the application's lifecycle touches: which screen is shown, the
// navigation panel's state, and the messages that change them (ui_message.h).
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "app/navigation.h"
#include "app/session/device_session.h"
#include "app/session_view/session_menu.h"
#include "app/ui_message.h"
#include "core/connection_id.h"
#include "host/ui/geometry.h"
#include "host/ui/pixel_buffer.h"

namespace remote {

namespace view {
struct NewForm {
    bool operator==(const NewForm&) const = default;
};
struct EditForm {
    ConnectionId connection_id;
    bool operator==(const EditForm&) const = default;
};
struct List {
    bool operator==(const List&) const = default;
};
struct Session {
    ConnectionId connection_id;
    bool operator==(const Session&) const = default;
};
}  // namespace view

using ViewState = std::variant<view::NewForm, view::EditForm, view::List, view::Session>;

// "NewForm", "EditForm", "List", "Session".
std::string_view view_name(const ViewState& view);

// A VNC session's encodings as its worker last told: what it asks the server for ("zrle",
// "tight" or "tight-jpeg"), the server's measured delivery rate, and the rectangles that came
// in ZRLE, in Tight (JPEG ones among them) and in the other encodings.
struct VncEncodingReport {
    std::string_view plan;
    std::optional<double> bytes_per_second;
    std::uint64_t zrle = 0, tight = 0, tight_jpeg = 0, other = 0;
    bool operator==(const VncEncodingReport&) const = default;
};

// Transient state of the session view, cleared whenever a session starts or ends.
struct SessionViewState {
    bool fit_to_window = true;
    bool fullscreen = false;
    // A device session's newest decoded frame, the one the view shows, and how many frames
    // were taken from the decoder since the session started.
    std::optional<DeviceFrame> device_frame;
    std::uint64_t device_frames_taken = 0;
    // A VNC session's newest framebuffer, sharing its pixels.
    host::SharedPixels vnc_image;
    // The pointer shape its server gave, drawn here at the pointer (none for an empty shape),
    // with its hotspot in image pixels.
    host::SharedPixels vnc_cursor;
    host::Point vnc_cursor_hotspot;
    std::optional<VncEncodingReport> vnc_encoding;
    // Where the image was last drawn; the pointer is mapped through it where the surface
    // shows it.
    std::optional<host::Rect> drawn_image;
    std::optional<host::Rect> image_clip;
    // Unscaled: how far into a larger image the view looks, and the bar being dragged, with
    // where on its thumb it was taken.
    host::Point pan;
    struct PanDrag {
        bool horizontal = true;
        double grab = 0;
        bool operator==(const PanDrag&) const = default;
    };
    std::optional<PanDrag> pan_drag;
    std::uint8_t vnc_buttons = 0;
    // The remote desktop's session menu, and the entry the keyboard is on.
    bool menu_open = false;
    std::optional<SessionMenuItem> menu_focus;
    bool operator==(const SessionViewState&) const = default;
};

}  // namespace remote
