#include "host/ui/qt/host_window.h"

#include <QAccessible>
#include <QInputMethodQueryEvent>
#include <QPainter>
#include <QScreen>

#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/qt_events.h"

namespace host {

HostWindow::HostWindow(WindowClient& client) : client_(client), access_(std::make_unique<AccessBridge>(*this, client)) {
    access_->set_on_invoked([this] { client_changed(); });
}

HostWindow::~HostWindow() = default;

void HostWindow::lay_out() {
    client_.layout(Rect{0, 0, static_cast<double>(width()), static_cast<double>(height())}, scale());
}

// Without a window manager a fullscreen request is not carried out, so the window also takes
// its screen's geometry itself, and gives it back when it leaves.
void HostWindow::follow_fullscreen() {
    const bool wanted = client_.wants_fullscreen();
    if (wanted == normal_geometry_.has_value()) return;
    if (wanted) {
        normal_geometry_ = geometry();
        showFullScreen();
        if (QScreen* on = screen()) setGeometry(on->geometry());
    } else {
        const QRect back = *normal_geometry_;
        normal_geometry_.reset();
        showNormal();
        setGeometry(back);
    }
}

void HostWindow::follow_pointer_look() {
    const bool hidden = client_.hides_pointer();
    if (hidden == pointer_hidden_) return;
    pointer_hidden_ = hidden;
    if (hidden) {
        setCursor(Qt::BlankCursor);
    } else {
        unsetCursor();
    }
}

void HostWindow::client_changed() {
    follow_fullscreen();
    follow_pointer_look();
    if (client_.needs_redraw() || client_.wants_frames()) update();
    // Accessibility reads the tree again once this event is done, never while a screen reader's
    // call that caused the change is still on the stack.
    if (QAccessible::isActive() && !refresh_queued_) {
        refresh_queued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refresh_queued_ = false;
                access_->refresh();
            },
            Qt::QueuedConnection);
    }
}

void HostWindow::paintEvent(QPaintEvent*) {
    {
        QPainter painter(this);
        render_frame(painter, client_, width(), height(), scale());
    }
    ++frames_;
    follow_pointer_look();
    if (client_.wants_frames() || client_.needs_redraw()) update();
}

void HostWindow::resizeEvent(QResizeEvent*) {
    lay_out();
    update();
}

void HostWindow::deliver(const InputEvent& event, QEvent* source) {
    client_.input(event, scale());
    source->accept();
    client_changed();
}

void HostWindow::keyPressEvent(QKeyEvent* event) {
    deliver(key_event_from_qt(*event), event);
}
void HostWindow::keyReleaseEvent(QKeyEvent* event) {
    deliver(key_event_from_qt(*event), event);
}

void HostWindow::mousePressEvent(QMouseEvent* event) {
    if (auto converted = pointer_event_from_qt(*event)) deliver(*converted, event);
}
void HostWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (auto converted = pointer_event_from_qt(*event)) deliver(*converted, event);
}
void HostWindow::mouseMoveEvent(QMouseEvent* event) {
    if (auto converted = pointer_event_from_qt(*event)) deliver(*converted, event);
}
void HostWindow::wheelEvent(QWheelEvent* event) {
    deliver(wheel_event_from_qt(*event), event);
}

bool HostWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Leave: deliver(PointerLeaveEvent{}, event); return true;
        case QEvent::InputMethod:
            if (auto commit = text_commit_from_qt(*static_cast<QInputMethodEvent*>(event))) deliver(*commit, event);
            return true;
        case QEvent::InputMethodQuery: {
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            query->setValue(Qt::ImEnabled, true);
            query->accept();
            return true;
        }
        default: return QRasterWindow::event(event);
    }
}

}  // namespace host
