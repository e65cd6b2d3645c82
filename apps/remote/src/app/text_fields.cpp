/*
 * Keeps each input's own focused flag in step with focused_, so at most one input shows focus at a
 * time.
 */
#include "app/text_fields.h"

#include <string>

namespace remote {

TextFields::TextFields() {
    for (TextField field : kTextFields) (*this)[field].set_placeholder(std::string(placeholder(field)));
}

std::optional<TextField> TextFields::focus(TextField field) {
    std::optional<TextField> left;
    // Focusing the field that already has focus reports no field left, so callers do not act as if
    // that field was left.
    if (focused_ && *focused_ != field) {
        (*this)[*focused_].set_focused(false);
        left = focused_;
    }
    focused_ = field;
    (*this)[field].set_focused(true);
    return left;
}

std::optional<TextField> TextFields::blur() {
    const std::optional<TextField> left = focused_;
    if (left) (*this)[*left].set_focused(false);
    focused_.reset();
    return left;
}

bool TextFields::feed(const host::InputEvent& event) {
    if (!focused_) return false;
    host::TextInput& input = (*this)[*focused_];
    const bool handled = input.handle_event(event, *clipboard_);
    // An input can give up focus while it handles an event; focused_ follows it so the two keep
    // agreeing.
    if (!input.focused()) focused_.reset();
    return handled;
}

}  // namespace remote
