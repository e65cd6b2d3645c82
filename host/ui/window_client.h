#pragma once
// What a window hosts: an object that lays itself out, draws, takes input and offers an
// accessibility tree. The window calls it on the UI thread only.
#include <optional>
#include <string>
#include <string_view>

#include "host/ui/access/access_node.h"
#include "host/ui/damaged_area.h"
#include "host/ui/input/events.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"

namespace host {

class WindowClient {
public:
    virtual ~WindowClient() = default;

    // The client's rectangle in logical pixels and the device pixels per logical pixel.
    virtual void layout(const Rect& bounds, double scale) = 0;
    // Paints one frame. The window clears the background first.
    virtual void draw(Scene& scene, TextRenderer& text) = 0;
    // One input event; true when it was handled.
    virtual bool input(const InputEvent& event, double scale) = 0;

    virtual AccessTree accessibility_tree() = 0;
    // An accessibility action on the node `id`; `text` carries the new text of SetText.
    // False when the node is unknown or does not accept the action.
    virtual bool invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) = 0;

    // Frames are drawn only while one of these is true, so an idle window costs nothing.
    // wants_frames: continuous frames, for a running animation only.
    virtual bool wants_frames() = 0;
    // needs_redraw: one more frame; the client clears it when it draws.
    virtual bool needs_redraw() = 0;
    // Where that frame differs from the last one drawn, when the client knows it changed
    // nowhere else; the window then repaints only that, clipping the client's drawing to it.
    // Read after needs_redraw; everywhere unless the client says otherwise.
    virtual DamagedArea redraw_area() { return DamagedArea::everywhere(); }
    // Seconds until the client wants one frame though nothing else changes (a tooltip's delay,
    // say); nothing when it waits for nothing. Read after every event and frame.
    virtual std::optional<double> next_frame_in() { return std::nullopt; }
    // The window covers its screen while this is true; read after every event and frame.
    virtual bool wants_fullscreen() { return false; }
    // The client draws the pointer itself where it is now; read after every event and frame.
    virtual bool hides_pointer() { return false; }
};

}  // namespace host
