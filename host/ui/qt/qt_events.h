#pragma once
// Qt's input events as the host's plain events (positions in logical pixels).
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <optional>
#include <string_view>

#include "host/ui/input/events.h"

namespace host {

Modifiers modifiers_from_qt(Qt::KeyboardModifiers modifiers);
// The W3C name of a Qt key that has one ("Enter", "ArrowLeft", "F3"), else empty.
std::string_view named_key_from_qt(int qt_key);
KeyEvent key_event_from_qt(const QKeyEvent& event);
// Press, release or move; nothing for other mouse events or unknown buttons.
std::optional<InputEvent> pointer_event_from_qt(const QMouseEvent& event);
WheelEvent wheel_event_from_qt(const QWheelEvent& event);
// The committed text of an input-method event, when there is any.
std::optional<TextCommitEvent> text_commit_from_qt(const QInputMethodEvent& event);

}  // namespace host
