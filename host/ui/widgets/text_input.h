#pragma once
// A single-line text field: caret, selection, typing, clipboard and pointer editing. Positions
// are byte offsets into the UTF-8 text, always on code-point boundaries. Lives on the UI thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/ui/input/clipboard.h"
#include "host/ui/input/events.h"
#include "host/ui/scene.h"
#include "host/ui/text_renderer.h"
#include "host/ui/widgets/tokens.h"

namespace host {

// Longest text a field holds; longer input is cut at a code-point boundary.
inline constexpr std::size_t kMaxTextInputBytes = 4096;

class TextInput {
public:
    explicit TextInput(std::string placeholder = {}, double text_size = 14);

    const std::string& text() const { return text_; }
    // Replaces the text (line breaks become spaces, other control characters are dropped);
    // the caret goes to the end and the selection is cleared.
    void set_text(std::string_view text);
    const std::string& placeholder() const { return placeholder_; }
    void set_placeholder(std::string placeholder) { placeholder_ = std::move(placeholder); }

    // A masked field shows a dot for each character, gives nothing to the clipboard and moves
    // by word only to its ends, so neither the screen nor a copy tells what it holds.
    bool masked() const { return masked_; }
    void set_masked(bool masked);
    // Empties the field, overwriting what it held first.
    void wipe();
    // What the field draws: the text, or its dots.
    std::string shown() const;

    bool focused() const { return focused_; }
    // Losing focus clears the selection and ends a pointer drag.
    void set_focused(bool focused);

    std::size_t caret() const { return caret_; }
    // Moves the caret; with `extend` the selection grows from its anchor.
    void set_caret(std::size_t position, bool extend = false);
    bool has_selection() const { return caret_ != anchor_; }
    // The selection as [start, end).
    std::pair<std::size_t, std::size_t> selection() const;
    std::string selected_text() const;
    void select_all();

    // Replaces the selection with `text` (sanitised and bounded as in set_text).
    void insert(std::string_view text);

    // Feeds one event; true when the field consumed it. Keys act only while focused; a primary
    // press inside the field's last drawn rectangle focuses it and places the caret where the
    // text was drawn. Enter, Tab, Escape, ArrowUp and ArrowDown are left to the caller.
    bool handle_event(const InputEvent& event, Clipboard& clipboard);
    bool handle_key(const KeyEvent& key, Clipboard& clipboard);

    // The caret position nearest to window x, by the text positions measured at the last
    // drawing; the end of the text when it changed since.
    std::size_t index_at(double x) const;

    // Draws the field into `rect` and remembers the geometry for pointer editing. With the
    // opaque `backdrop` that lies beneath the field, the scene may keep the drawn field.
    void draw(Scene& scene, const TextRenderer& text, const Rect& rect, const ColorTokens& tokens,
              std::optional<Color> backdrop = std::nullopt);

private:
    void paint_field(Scene& scene, const TextRenderer& text, const ColorTokens& tokens, const Rect& inner, double y,
                     double line_height) const;
    bool handle_pointer_button(const PointerButtonEvent& event);
    void replace_text(std::string text);
    void move_caret(std::size_t position, bool extend);
    void erase_selection();
    std::size_t word_left(std::size_t from) const;
    std::size_t word_right(std::size_t from) const;
    // Window x of a text position, by the last measurement.
    double text_x(std::size_t index) const;
    void measure_boundaries(const TextRenderer& text);

    std::string text_;
    std::string placeholder_;
    double text_size_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    bool focused_ = false;
    bool masked_ = false;
    bool dragging_ = false;
    Rect rect_;
    double scroll_ = 0;  // horizontal scroll of the text inside the field
    // Code-point boundaries of the text and their offsets from its start, as last measured.
    std::uint64_t revision_ = 0;
    std::uint64_t measured_revision_ = ~std::uint64_t{0};
    std::vector<std::size_t> boundaries_;
    std::vector<double> offsets_;
};

}  // namespace host
