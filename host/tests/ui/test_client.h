#pragma once
// A small application for window and bridge tests: a button, a text field, a segmented
// selector, an image and a list row, recording every event and control call it receives.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/input/clipboard.h"
#include "host/ui/widgets/text_input.h"
#include "host/ui/window_client.h"

namespace host::testing {

struct ControlCall {
    std::string id;
    AccessAction action;
    std::optional<std::string> text;
};

class TestClient final : public WindowClient {
public:
    TestClient();

    void layout(const Rect& bounds, double scale) override;
    void draw(Scene& scene, TextRenderer& text) override;
    bool input(const InputEvent& event, double scale) override;
    AccessTree accessibility_tree() override;
    bool invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) override;
    bool wants_frames() override { return animating; }
    bool needs_redraw() override { return redraw; }

    static constexpr Rect kButton{20, 20, 120, 56};
    static constexpr Rect kField{20, 80, 300, 116};

    std::vector<InputEvent> events;
    std::vector<ControlCall> controls;
    int presses = 0;
    int frames = 0;
    std::size_t kind = 0;
    bool animating = false;
    bool redraw = true;
    bool show_row = true;
    Rect bounds;
    TextInput field{"hostname or IP"};
    MemoryClipboard clipboard;
};

// A client that only draws, through the given function.
class DrawingClient final : public WindowClient {
public:
    explicit DrawingClient(std::function<void(Scene&, TextRenderer&)> paint) : paint_(std::move(paint)) {}
    void layout(const Rect&, double) override {}
    void draw(Scene& scene, TextRenderer& text) override { paint_(scene, text); }
    bool input(const InputEvent&, double) override { return false; }
    AccessTree accessibility_tree() override { return share_tree({}); }
    bool invoke_control(std::string_view, AccessAction, const std::optional<std::string>&) override { return false; }
    bool wants_frames() override { return false; }
    bool needs_redraw() override { return false; }

private:
    std::function<void(Scene&, TextRenderer&)> paint_;
};

}  // namespace host::testing
