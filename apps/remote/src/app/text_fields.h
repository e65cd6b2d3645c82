#pragma once
// The application's text inputs (the list's search and the form's fields), which of them has
// focus, and the clipboard they copy and paste through.
#include <array>
#include <optional>

#include "app/ui_message.h"
#include "host/ui/input/clipboard.h"
#include "host/ui/widgets/text_input.h"

namespace remote {

class TextFields {
public:
    TextFields();
    TextFields(const TextFields&) = delete;
    TextFields& operator=(const TextFields&) = delete;

    host::TextInput& operator[](TextField field) { return inputs_[field_index(field)]; }
    const host::TextInput& operator[](TextField field) const { return inputs_[field_index(field)]; }
    const std::optional<TextField>& focused() const { return focused_; }
    bool has_focus(TextField field) const { return focused_ == field; }

    // The clipboard they copy and paste through from now on; until then one of their own.
    void use_clipboard(host::Clipboard& clipboard) { clipboard_ = &clipboard; }
    host::Clipboard& clipboard() { return *clipboard_; }

    // Focus moves to `field`; gives the field that lost it, if another one had it.
    std::optional<TextField> focus(TextField field);
    // No field keeps focus; gives the field that had it.
    std::optional<TextField> blur();
    // The focused input takes the event; true when it handled it. An input that let go of
    // focus leaves no field focused.
    bool feed(const host::InputEvent& event);

private:
    std::array<host::TextInput, kTextFields.size()> inputs_;
    std::optional<TextField> focused_;
    host::MemoryClipboard own_clipboard_;
    host::Clipboard* clipboard_ = &own_clipboard_;
};

}  // namespace remote
