/*
 * Translates Qt key, mouse, wheel and input-method events into the host's plain event structs. A
 * key is first looked up in a table of W3C names and otherwise becomes a character, rebuilt from
 * the key code when the typed text is missing. Mouse events map to a move or a button event for
 * three buttons only, and wheel events carry both pixel and line deltas.
 */
#include "host/ui/qt/qt_events.h"

#include <QChar>
#include <QString>
#include <array>
#include <utility>

#include "host/ui/input/key_codes.h"

namespace host {
namespace {

// The lookup is linear and returns the first match, so several Qt keys can share one name, as
// Return and Enter both give "Enter".
constexpr std::array<std::pair<int, std::string_view>, 52> kNamedKeys = {{
    {Qt::Key_Return, "Enter"},
    {Qt::Key_Enter, "Enter"},
    {Qt::Key_Escape, "Escape"},
    {Qt::Key_Tab, "Tab"},
    {Qt::Key_Backtab, "Tab"},
    {Qt::Key_Backspace, "Backspace"},
    {Qt::Key_Delete, "Delete"},
    {Qt::Key_Insert, "Insert"},
    {Qt::Key_Home, "Home"},
    {Qt::Key_End, "End"},
    {Qt::Key_PageUp, "PageUp"},
    {Qt::Key_PageDown, "PageDown"},
    {Qt::Key_Left, "ArrowLeft"},
    {Qt::Key_Right, "ArrowRight"},
    {Qt::Key_Up, "ArrowUp"},
    {Qt::Key_Down, "ArrowDown"},
    {Qt::Key_Shift, "Shift"},
    {Qt::Key_Control, "Control"},
    {Qt::Key_Alt, "Alt"},
    {Qt::Key_AltGr, "AltGraph"},
    {Qt::Key_Meta, "Meta"},
    {Qt::Key_Super_L, "Meta"},
    {Qt::Key_Super_R, "Meta"},
    {Qt::Key_CapsLock, "CapsLock"},
    {Qt::Key_NumLock, "NumLock"},
    {Qt::Key_ScrollLock, "ScrollLock"},
    {Qt::Key_Print, "PrintScreen"},
    {Qt::Key_Pause, "Pause"},
    {Qt::Key_Menu, "ContextMenu"},
    {Qt::Key_Clear, "Clear"},
    {Qt::Key_VolumeUp, "AudioVolumeUp"},
    {Qt::Key_VolumeDown, "AudioVolumeDown"},
    {Qt::Key_VolumeMute, "AudioVolumeMute"},
    {Qt::Key_PowerOff, "Power"},
    {Qt::Key_F1, "F1"},
    {Qt::Key_F2, "F2"},
    {Qt::Key_F3, "F3"},
    {Qt::Key_F4, "F4"},
    {Qt::Key_F5, "F5"},
    {Qt::Key_F6, "F6"},
    {Qt::Key_F7, "F7"},
    {Qt::Key_F8, "F8"},
    {Qt::Key_F9, "F9"},
    {Qt::Key_F10, "F10"},
    {Qt::Key_F11, "F11"},
    {Qt::Key_F12, "F12"},
    {Qt::Key_F13, "F13"},
    {Qt::Key_F14, "F14"},
    {Qt::Key_F15, "F15"},
    {Qt::Key_F16, "F16"},
    {Qt::Key_Help, "Help"},
    {Qt::Key_Cancel, "Cancel"},
}};

// The text counts as control text when every character is below 0x20 or is DEL; the caller rules
// out empty text before calling this.
bool is_control_text(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F) return false;
    return true;
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

}  // namespace

Modifiers modifiers_from_qt(Qt::KeyboardModifiers m) {
    return {.ctrl = m.testFlag(Qt::ControlModifier),
            .shift = m.testFlag(Qt::ShiftModifier),
            .alt = m.testFlag(Qt::AltModifier),
            .meta = m.testFlag(Qt::MetaModifier)};
}

std::string_view named_key_from_qt(int qt_key) {
    for (const auto& [key, name] : kNamedKeys)
        if (key == qt_key) return name;
    return {};
}

KeyEvent key_event_from_qt(const QKeyEvent& event) {
    KeyEvent out;
    out.modifiers = modifiers_from_qt(event.modifiers());
    out.pressed = event.type() == QEvent::KeyPress;
    out.repeat = event.isAutoRepeat();
    // The physical code comes from the native scan code, read as an X11 keycode, so it does not
    // depend on the layout.
    out.code = std::string(w3c_code_from_x11_keycode(event.nativeScanCode()));
    const QString text = event.text();
    // Text that only holds control characters, such as the "\x01" produced by Ctrl+A, is dropped
    // so it is never delivered as typed text.
    if (!text.isEmpty() && !is_control_text(text)) out.text = utf8(text);

    // A named key wins over its text, so Enter stays "Enter" rather than a carriage-return
    // character.
    if (const std::string_view name = named_key_from_qt(event.key()); !name.empty()) {
        out.kind = KeyKind::Named;
        out.key = std::string(name);
        return out;
    }
    out.kind = KeyKind::Character;
    if (!out.text.empty()) {
        out.key = out.text;
        return out;
    }
    // Control (or the input method) swallowed the text: rebuild the character from the key
    // code, which Qt gives in upper case for letters.
    const int code = event.key();
    // For example, Ctrl+A arrives with key 0x41 ('A') and only control text, so it yields "a", or
    // "A" when Shift is held. Codes outside the Unicode range fall through to "Unidentified".
    if (code > 0 && code < 0x110000 && code != Qt::Key_unknown) {
        const char32_t ucs4 = static_cast<char32_t>(code);
        const QString c = QString::fromUcs4(&ucs4, 1);
        out.key = utf8(out.modifiers.shift ? c.toUpper() : c.toLower());
    } else {
        out.kind = KeyKind::Named;
        out.key = "Unidentified";
    }
    return out;
}

std::optional<InputEvent> pointer_event_from_qt(const QMouseEvent& event) {
    const Point position{event.position().x(), event.position().y()};
    const Modifiers modifiers = modifiers_from_qt(event.modifiers());
    if (event.type() == QEvent::MouseMove) return PointerMoveEvent{position, modifiers};
    // A double click arrives as a second press before its own event: the latter adds nothing.
    if (event.type() != QEvent::MouseButtonPress && event.type() != QEvent::MouseButtonRelease) return std::nullopt;
    MouseButton button;
    switch (event.button()) {
        case Qt::LeftButton: button = MouseButton::Primary; break;
        case Qt::RightButton: button = MouseButton::Secondary; break;
        case Qt::MiddleButton: button = MouseButton::Middle; break;
        // Back, forward and any other extra buttons are dropped.
        default: return std::nullopt;
    }
    // The event counts as a press for anything other than a release.
    return PointerButtonEvent{position, button, event.type() != QEvent::MouseButtonRelease, modifiers};
}

WheelEvent wheel_event_from_qt(const QWheelEvent& event) {
    WheelEvent out;
    out.position = {event.position().x(), event.position().y()};
    out.modifiers = modifiers_from_qt(event.modifiers());
    const QPoint pixels = event.pixelDelta();
    // A null pixel delta, as from a notched wheel, is reported as having no pixel delta, so the
    // consumer falls back to lines.
    out.has_pixel_delta = !pixels.isNull();
    out.pixel_dx = pixels.x();
    out.pixel_dy = pixels.y();
    // Qt reports eighths of a degree; one notch of a wheel is 15 degrees.
    out.line_dx = event.angleDelta().x() / 120.0;
    out.line_dy = event.angleDelta().y() / 120.0;
    return out;
}

std::optional<TextCommitEvent> text_commit_from_qt(const QInputMethodEvent& event) {
    // Events that only update the pre-edit text commit nothing and are skipped.
    if (event.commitString().isEmpty()) return std::nullopt;
    return TextCommitEvent{utf8(event.commitString())};
}

}  // namespace host
