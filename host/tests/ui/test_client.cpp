/*
 * Implements a small test application that draws a fixed scene: a card, a button, a text field, a
 * toggle group, a checkerboard image and a bold monospace prompt. It records every input event and
 * every accessibility control call in public vectors so tests can inspect them. Primary presses on
 * the button go to a press counter, and everything else goes to the text field. The accessibility
 * tree exposes the same controls under the ids that invoke_control matches. input and
 * invoke_control set redraw, and draw clears it and counts frames.
 */
#include "host/tests/ui/test_client.h"

#include <memory>

#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/terminal_palette.h"
#include "host/ui/widgets/toggle_group.h"

namespace host::testing {
namespace {

// Labels for the toggle group and for the Tab nodes of the accessibility tree; kind is an index
// into this vector.
const std::vector<std::string> kKinds = {"SSH", "VNC", "Orvi device"};
// Sits below kField (80 to 116) and above the prompt text drawn at y 176.
constexpr Rect kKindRect{20, 130, 300, 166};

// Builds a 4×4 RGBA checkerboard; stride 16 is 4 pixels of 4 bytes each.
SharedPixels checker() {
    auto image = std::make_shared<PixelBuffer>();
    image->width = image->height = 4;
    image->stride = 16;
    image->id = 1;
    image->generation = 1;
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Cells where x + y is even are "on": (0,0) and (1,1) are on, (1,0) is off.
            const bool on = (x + y) % 2 == 0;
            // Four bytes per pixel with alpha 255, so the 16 pixels fill 64 bytes, which is height
            // × stride.
            bytes.insert(bytes.end(), {std::uint8_t(on ? 240 : 30), 90, std::uint8_t(on ? 40 : 200), 255});
        }
    image->own_bytes(std::move(bytes));
    return image;
}

}  // namespace

TestClient::TestClient() {
    field.set_text("example.org");
}

void TestClient::layout(const Rect& r, double) {
    bounds = r;
    redraw = true;
}

void TestClient::draw(Scene& scene, TextRenderer& text) {
    // A function-local static, so checker() runs once and every later frame draws the same shared
    // buffer.
    static const SharedPixels image = checker();
    const ColorTokens tokens = ColorTokens::dark();
    draw_card(scene, bounds.inset(8, 8), tokens);
    draw_button(scene, text, kButton, "Press", ButtonKind::Primary, {}, tokens);
    field.draw(scene, text, kField, tokens);
    draw_toggle_group(scene, text, kKindRect, kKinds, kind, tokens);
    scene.draw_image(image, {240, 20, 280, 60});
    text.draw_text_weighted(scene, "user@host:~$ ls", TerminalPalette::dark().color(10), Transform::translate(20, 176),
                            14, kWeightBold, FontFace::Mono);
    // frames counts draw calls; clearing redraw makes needs_redraw false until the next input or
    // control call.
    ++frames;
    redraw = false;
}

bool TestClient::input(const InputEvent& event, double) {
    // Recorded before any handling, so events consumed by the button still appear in events.
    events.push_back(event);
    redraw = true;
    // Only primary presses are checked against the button; releases and other buttons go straight
    // to the field.
    if (const auto* b = std::get_if<PointerButtonEvent>(&event); b && b->pressed && b->button == MouseButton::Primary) {
        // A press on the button is consumed here and never reaches the field, so the field's focus
        // is untouched.
        if (kButton.contains(b->position)) {
            ++presses;
            return true;
        }
        // A primary press outside the field drops its focus before the field sees the event; a
        // press inside is left to the field's own handler.
        if (!kField.contains(b->position)) field.set_focused(false);
    }
    // The field's result is returned, so events the field ignores report false to the window.
    return field.handle_event(event, clipboard);
}

AccessTree TestClient::accessibility_tree() {
    AccessNode root = access_node(AccessRole::Group, "test", "Test application");
    root.add(access_node(AccessRole::Button, "test.press", "Press", "Counts presses"));
    AccessNode f = access_node(AccessRole::TextField, "test.field", "Host name or IP address");
    // The field node carries the live text, focus and rectangle, so the tree matches what draw
    // shows.
    f.value = field.text();
    f.focused = field.focused();
    f.bounds = kField;
    root.add(std::move(f));
    // add returns a reference to the stored child, so tabs added through kinds land inside root's
    // tree.
    AccessNode& kinds = root.add(access_node(AccessRole::TabList, "test.kinds", "Protocol"));
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        AccessNode tab = access_node(AccessRole::Tab, "test.kind:" + std::to_string(i), kKinds[i]);
        tab.selected = i == kind;
        kinds.add(std::move(tab));
    }
    // show_row lets tests build the tree with or without the list.
    if (show_row) {
        AccessNode& list = root.add(access_node(AccessRole::List, "test.list", "Saved connections"));
        AccessNode row = access_node(AccessRole::ListItem, "test.row:1", "Alpha", "SSH, online");
        row.selected = true;
        list.add(std::move(row));
    }
    return share_tree(std::move(root));
}

bool TestClient::invoke_control(std::string_view id, AccessAction action, const std::optional<std::string>& text) {
    // Every call is recorded first, including those with unknown ids that return false.
    controls.push_back({std::string(id), action, text});
    redraw = true;
    if (id == "test.press" && action == AccessAction::Press) {
        ++presses;
        return true;
    }
    if (id == "test.field" && action == AccessAction::SetText) {
        // A SetText with no text clears the field.
        field.set_text(text.value_or(""));
        return true;
    }
    if (id == "test.field" && action == AccessAction::Focus) {
        field.set_focused(true);
        return true;
    }
    // Any action on a tab id selects it; the index comes from the last character, so "test.kind:2"
    // gives 2.
    if (id.starts_with("test.kind:")) {
        kind = static_cast<std::size_t>(id.back() - '0');
        return true;
    }
    // Unknown ids, and unhandled actions on known ids, report false.
    return false;
}

}  // namespace host::testing
