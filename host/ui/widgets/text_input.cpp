/*
 * A single-line editable text field. The caret and anchor are byte offsets kept on UTF-8
 * boundaries, and each change to the text or to masking bumps revision_, which tells
 * measure_boundaries that its cached prefix widths are stale. draw stores rect_, measures, adjusts
 * scroll_ and paints, directly or through draw_retained with a key naming all shown state; pointer
 * hits use what the last draw measured. handle_event routes keys, primary presses, drags and
 * committed text. A masked field shows bullets and never copies to the clipboard.
 */
#include "host/ui/widgets/text_input.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/ui/input/utf8.h"
#include "host/ui/widgets/surfaces.h"

namespace host {
namespace {

constexpr double kPadding = 10;
constexpr double kRadius = 8;
constexpr double kCaretWidth = 1.5;

// Only a space separates words; sanitise has already turned tabs and line breaks into spaces.
bool is_space(char c) {
    return c == ' ';
}

// One line of text: line breaks and tabs become spaces, other control characters go.
std::string sanitise(std::string_view text) {
    std::string out;
    out.reserve(std::min(text.size(), kMaxTextInputBytes));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A CR followed by LF is skipped, so a CRLF pair yields one space. For example,
        // "a\r\nb\tc" becomes "a b c".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\t') {
            out.push_back(' ');
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

TextInput::TextInput(std::string placeholder, double text_size)
    : placeholder_(std::move(placeholder)), text_size_(text_size) {}

namespace {

// Grows the string to its capacity so explicit_bzero also clears bytes left past the current size
// by longer earlier contents, then empties it.
void overwrite(std::string& text) {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

void TextInput::replace_text(std::string text) {
    // The old text of a masked field is not left behind in freed memory.
    if (masked_) overwrite(text_);
    text_ = std::move(text);
    // Each text change bumps the revision, so cached widths and index_at treat older measurements
    // as stale.
    ++revision_;
}

void TextInput::set_masked(bool masked) {
    // Masking changes what is shown and how wide it is, so it also invalidates the measurements.
    masked_ = masked;
    ++revision_;
}

void TextInput::wipe() {
    // Wiping zeroes the buffer whether or not the field is masked.
    overwrite(text_);
    caret_ = anchor_ = 0;
    ++revision_;
}

std::string TextInput::shown() const {
    if (!masked_) return text_;
    std::string dots;
    // One bullet per step of next_boundary, so the shown length does not depend on how many bytes
    // each character takes.
    for (std::size_t at = 0; at < text_.size(); at = utf8::next_boundary(text_, at)) dots += "\u2022";
    return dots;
}

void TextInput::set_text(std::string_view text) {
    std::string clean = sanitise(text);
    // Trims at a boundary at or below the cap, so a multibyte character is never cut in half.
    clean.resize(utf8::floor_boundary(clean, kMaxTextInputBytes));
    replace_text(std::move(clean));
    // The caret goes to the end with no selection.
    caret_ = anchor_ = text_.size();
}

void TextInput::set_focused(bool focused) {
    focused_ = focused;
    // Losing focus collapses the selection onto the caret and ends any drag.
    if (!focused) {
        anchor_ = caret_;
        dragging_ = false;
    }
}

void TextInput::set_caret(std::size_t position, bool extend) {
    move_caret(position, extend);
}

void TextInput::move_caret(std::size_t position, bool extend) {
    // Snaps the position down to a boundary, so the caret never sits inside a multibyte character.
    caret_ = utf8::floor_boundary(text_, position);
    if (!extend) anchor_ = caret_;
}

std::pair<std::size_t, std::size_t> TextInput::selection() const {
    return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

std::string TextInput::selected_text() const {
    const auto [start, end] = selection();
    // selection() is ordered, so this works whichever way the selection was made.
    return text_.substr(start, end - start);
}

void TextInput::select_all() {
    anchor_ = 0;
    caret_ = text_.size();
}

void TextInput::erase_selection() {
    const auto [start, end] = selection();
    // The text changes only for a non-empty selection; in every case the caret and anchor collapse
    // at its start.
    if (start != end) replace_text(text_.substr(0, start) + text_.substr(end));
    caret_ = anchor_ = start;
}

void TextInput::insert(std::string_view text) {
    erase_selection();
    std::string clean = sanitise(text);
    // The space left under the cap; the min keeps the subtraction from wrapping if the text is
    // already at or over the cap.
    const std::size_t room = kMaxTextInputBytes - std::min(kMaxTextInputBytes, text_.size());
    clean.resize(utf8::floor_boundary(clean, room));
    // When nothing fits, the selection erased above stays erased, but no text is added.
    if (clean.empty()) return;
    replace_text(text_.substr(0, caret_) + clean + text_.substr(caret_));
    caret_ = anchor_ = caret_ + clean.size();
}

std::size_t TextInput::word_left(std::size_t from) const {
    // A masked field has no words: word moves go to the very start or end.
    if (masked_) return 0;
    std::size_t at = from;
    while (at > 0 && is_space(text_[at - 1])) at = utf8::previous_boundary(text_, at);
    while (at > 0 && !is_space(text_[at - 1])) at = utf8::previous_boundary(text_, at);
    return at;
}

std::size_t TextInput::word_right(std::size_t from) const {
    if (masked_) return text_.size();
    std::size_t at = from;
    while (at < text_.size() && is_space(text_[at])) at = utf8::next_boundary(text_, at);
    while (at < text_.size() && !is_space(text_[at])) at = utf8::next_boundary(text_, at);
    return at;
}

bool TextInput::handle_key(const KeyEvent& key, Clipboard& clipboard) {
    // Only key presses in a focused field are handled; the return value says whether the key was
    // consumed.
    if (!focused_ || !key.pressed) return false;
    const Modifiers& m = key.modifiers;
    const bool shift = m.shift;
    if (key.kind == KeyKind::Character && m.command()) {
        const std::string_view c = key.character();
        if (c == "a" || c == "A") {
            select_all();
        } else if (c == "c" || c == "C") {
            if (has_selection() && !masked_) clipboard.set_text(selected_text());
        } else if (c == "x" || c == "X") {
            if (has_selection() && !masked_) {
                clipboard.set_text(selected_text());
                erase_selection();
            }
        } else if (c == "v" || c == "V") {
            insert(clipboard.text());
        } else {
            return false;
        }
        return true;
    }
    if (key.kind == KeyKind::Character) {
        // A character key with no text is left for others.
        if (key.text.empty()) return false;
        insert(key.text);
        return true;
    }
    // The bounds are read before any move, so the arrow keys can collapse onto them.
    const auto [start, end] = selection();
    const std::string& k = key.key;
    if (k == "ArrowLeft") {
        // With a selection and no Shift, Left lands on the selection's start instead of stepping
        // past it.
        if (has_selection() && !shift)
            move_caret(start, false);
        else
            move_caret(m.ctrl ? word_left(caret_) : utf8::previous_boundary(text_, caret_), shift);
    } else if (k == "ArrowRight") {
        if (has_selection() && !shift)
            move_caret(end, false);
        else
            move_caret(m.ctrl ? word_right(caret_) : utf8::next_boundary(text_, caret_), shift);
    } else if (k == "Home") {
        move_caret(0, shift);
    } else if (k == "End") {
        move_caret(text_.size(), shift);
    } else if (k == "Backspace") {
        // With no selection, Backspace moves the anchor one step or word left, so erase_selection
        // deletes that span.
        if (!has_selection()) anchor_ = m.ctrl ? word_left(caret_) : utf8::previous_boundary(text_, caret_);
        erase_selection();
    } else if (k == "Delete") {
        // Shift+Delete copies the selection before erasing it, acting as cut.
        if (shift && has_selection() && !masked_) clipboard.set_text(selected_text());
        if (!has_selection()) anchor_ = m.ctrl ? word_right(caret_) : utf8::next_boundary(text_, caret_);
        erase_selection();
    } else if (k == "Insert") {
        // Shift+Insert pastes and Ctrl+Insert copies; any other Insert is not consumed.
        if (shift)
            insert(clipboard.text());
        else if (m.ctrl && has_selection() && !masked_)
            clipboard.set_text(selected_text());
        else
            return false;
    } else {
        return false;
    }
    return true;
}

bool TextInput::handle_pointer_button(const PointerButtonEvent& event) {
    if (event.button != MouseButton::Primary) return false;
    // A release is consumed only if it ends a drag this field started, even when it happens
    // outside the field.
    if (!event.pressed) {
        const bool was = dragging_;
        dragging_ = false;
        return was;
    }
    // A press outside the field leaves focus as it was.
    if (!rect_.contains(event.position)) return false;
    focused_ = true;
    dragging_ = true;
    // Uses the offsets from the last draw; Shift+click extends the selection.
    move_caret(index_at(event.position.x), event.modifiers.shift);
    return true;
}

bool TextInput::handle_event(const InputEvent& event, Clipboard& clipboard) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) return handle_key(*key, clipboard);
    if (const auto* button = std::get_if<PointerButtonEvent>(&event)) return handle_pointer_button(*button);
    if (const auto* move = std::get_if<PointerMoveEvent>(&event)) {
        // Pointer moves matter only during a drag, and they always extend the selection.
        if (!dragging_) return false;
        move_caret(index_at(move->position.x), true);
        return true;
    }
    if (const auto* commit = std::get_if<TextCommitEvent>(&event)) {
        if (!focused_) return false;
        insert(commit->text);
        return true;
    }
    return false;
}

double TextInput::text_x(std::size_t index) const {
    // lower_bound finds the first boundary at or after `index`. An index beyond the last boundary
    // is clamped to the last offset.
    const auto at = std::lower_bound(boundaries_.begin(), boundaries_.end(), index);
    const std::size_t i = std::min(static_cast<std::size_t>(at - boundaries_.begin()), offsets_.size() - 1);
    return rect_.x0 + kPadding - scroll_ + offsets_[i];
}

void TextInput::measure_boundaries(const TextRenderer& text) {
    // Measures only when the revision has changed since the last measurement.
    if (measured_revision_ == revision_) return;
    boundaries_.assign(1, 0);
    offsets_.assign(1, 0.0);
    // Bullets all have one width, so with bullet width 5 the offsets of three characters are 0, 5,
    // 10 and 15.
    const double dot = masked_ ? text.measure("\u2022", text_size_).width : 0;
    for (std::size_t at = 0; at < text_.size();) {
        at = utf8::next_boundary(text_, at);
        boundaries_.push_back(at);
        // Unmasked offsets measure each whole prefix, so the caret lines up with how the full run
        // is shaped.
        offsets_.push_back(masked_ ? dot * static_cast<double>(boundaries_.size() - 1)
                                   : text.measure(std::string_view(text_).substr(0, at), text_size_).width);
    }
    measured_revision_ = revision_;
}

std::size_t TextInput::index_at(double x) const {
    // Before any measurement of this revision, a hit lands at the end of the text.
    if (measured_revision_ != revision_) return text_.size();
    const double local = x - (rect_.x0 + kPadding - scroll_);
    // Offsets grow with the prefix: find the first at or right of x, then take whichever
    // neighbour is nearer.
    const auto it = std::lower_bound(offsets_.begin(), offsets_.end(), local);
    if (it == offsets_.end()) return text_.size();
    std::size_t i = static_cast<std::size_t>(it - offsets_.begin());
    // With offsets 0, 8 and 16 and a local x of 11, lower_bound gives 16, but 11 − 8 = 3 is less
    // than 16 − 11 = 5, so boundary 1 is chosen.
    if (i > 0 && local - offsets_[i - 1] < offsets_[i] - local) --i;
    return boundaries_[i];
}

void TextInput::draw(Scene& scene, const TextRenderer& text, const Rect& rect, const ColorTokens& tokens,
                     std::optional<Color> backdrop) {
    rect_ = rect;
    const Rect inner = rect.inset(kPadding, 0);
    // Measures the shown string, so a masked field's width is its bullets' width.
    const TextMetrics line = text.measure(shown(), text_size_);
    measure_boundaries(text);
    // Keep the caret in view: scroll just enough, and never past the end of the text.
    const double caret_offset = text_x(caret_) - (rect.x0 + kPadding - scroll_);
    const double visible = std::max(inner.width() - kCaretWidth, 0.0);
    if (caret_offset < scroll_) scroll_ = caret_offset;
    // For example, with 100 visible, a scroll of 0 and the caret at 130, the scroll becomes 30.
    if (caret_offset > scroll_ + visible) scroll_ = caret_offset - visible;
    // The clamp pulls the scroll back once the text gets shorter, so space past the end is never
    // shown.
    scroll_ = std::clamp(scroll_, 0.0, std::max(0.0, line.width - visible));
    const double y = rect.y0 + (rect.height() - line.height()) / 2;

    auto paint = [&](Scene& s) { paint_field(s, text, tokens, inner, y, line.height()); };
    // With no backdrop there is nothing to retain over, so the field is painted directly.
    if (!backdrop) {
        paint(scene);
        return;
    }
    // The key must name everything paint_field shows: shown text, placeholder, focus, caret,
    // anchor, scroll, size, rect size, scale, caret x relative to the rect, and the six token
    // colours.
    std::string key = "host.text_input";
    append_key(key, shown());
    append_key(key, placeholder_);
    for (double v :
         {static_cast<double>(focused_), static_cast<double>(caret_), static_cast<double>(anchor_), scroll_, text_size_,
          rect.width(), rect.height(), text.scale_factor(), static_cast<double>(text_x(caret_) - rect.x0)})
        append_key(key, v);
    for (Color c :
         {tokens.surface_sunken, tokens.accent, tokens.border, tokens.text_muted, tokens.text, tokens.selection})
        key += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b), static_cast<char>(c.a)};
    scene.draw_retained(key, rect, *backdrop, paint);
}

void TextInput::paint_field(Scene& scene, const TextRenderer& text, const ColorTokens& tokens, const Rect& inner,
                            double y, double line_height) const {
    scene.fill_rounded_rect(rect_, kRadius, tokens.surface_sunken);
    draw_outline(scene, rect_, kRadius, focused_ ? tokens.accent : tokens.border, focused_ ? 1.5 : 1);
    // The layer clips text, selection and caret to the padded interior, while the outline above
    // stays outside it.
    scene.push_layer(inner, 1.0);
    if (text_.empty()) {
        // An empty field shows the placeholder even when focused; the caret is still drawn below.
        text.draw_at(scene, placeholder_, {inner.x0, y}, text_size_, tokens.text_muted);
    } else {
        if (has_selection() && focused_) {
            const auto [start, end] = selection();
            // The selection highlight is drawn only while focused.
            scene.fill_rect({text_x(start), y, text_x(end), y + line_height}, tokens.selection);
        }
        // The text starts at inner.x0 minus the scroll, the same origin text_x uses, so the
        // selection and caret line up with the glyphs.
        text.draw_at(scene, shown(), {inner.x0 - scroll_, y}, text_size_, tokens.text);
    }
    if (focused_) {
        const double x = text_x(caret_);
        scene.fill_rect({x, y, x + kCaretWidth, y + line_height}, tokens.text);
    }
    scene.pop_layer();
}

}  // namespace host
