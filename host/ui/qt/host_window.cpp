/*
 * A Qt raster window that hosts a WindowClient. Input events are converted, passed to the client,
 * and then client_changed brings fullscreen, pointer, repaint area, timed frames and accessibility
 * in line with the client. Repaint areas collect in pending_, or in the whole-window flag, and are
 * flushed no faster than the screen refreshes through a single-shot pace timer. paintEvent draws
 * the frame and asks for another if the client still wants one. Accessibility actions go through
 * the same client_changed path.
 */
#include "host/ui/qt/host_window.h"

#include <QAccessible>
#include <QInputMethodQueryEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/qt_events.h"

namespace host {

namespace {

constexpr double kFallbackRefreshHz = 60;

}  // namespace

HostWindow::HostWindow(WindowClient& client) : client_(client), access_(std::make_unique<AccessBridge>(*this, client)) {
    // An action a reader performs is treated like input: the window follows whatever the client
    // changed.
    access_->set_on_invoked([this] { client_changed(); });
    pace_timer_.setSingleShot(true);
    QObject::connect(&pace_timer_, &QTimer::timeout, [this] { paint_pending(); });
    later_timer_.setSingleShot(true);
    QObject::connect(&later_timer_, &QTimer::timeout, [this] {
        pending_whole_ = true;
        request_frame();
    });
}

HostWindow::~HostWindow() = default;

QAccessibleInterface* HostWindow::accessibleRoot() const {
    return access_->window_interface();
}

void HostWindow::lay_out() {
    client_.layout(Rect{0, 0, static_cast<double>(width()), static_cast<double>(height())}, scale());
}

// Without a window manager a fullscreen request is not carried out, so the window also takes
// its screen's geometry itself, and gives it back when it leaves.
void HostWindow::follow_fullscreen() {
    const bool wanted = client_.wants_fullscreen();
    // normal_geometry_ holds a value exactly while fullscreen is applied, so a matching state
    // means there is nothing to do.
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

void HostWindow::note_redraw_area() {
    const DamagedArea area = client_.wants_frames() ? DamagedArea::everywhere() : client_.redraw_area();
    // A client that needs a frame but names no area gets a whole one.
    if (area.whole() || area.empty()) pending_whole_ = true;
    if (!pending_whole_) {
        // Whole logical pixels outward; one more under a fractional scale, whose device pixels
        // straddle logical ones.
        const int margin = std::floor(scale()) == scale() ? 0 : 1;
        for (const Rect& r : area.rects()) {
            const int x0 = static_cast<int>(std::floor(r.x0)) - margin;
            const int y0 = static_cast<int>(std::floor(r.y0)) - margin;
            pending_ += QRect(x0, y0, static_cast<int>(std::ceil(r.x1)) + margin - x0,
                              static_cast<int>(std::ceil(r.y1)) + margin - y0);
        }
    }
}

void HostWindow::request_frame() {
    // While the timer runs a flush is already booked, and it will pick up any area added since.
    if (pace_timer_.isActive()) return;
    const double hz = screen() && screen()->refreshRate() > 1 ? screen()->refreshRate() : kFallbackRefreshHz;
    const auto interval = static_cast<qint64>(std::floor(1000.0 / hz));
    const qint64 since = since_paint_.isValid() ? since_paint_.elapsed() : interval;
    // Worked example: at 144 Hz the interval is floor(6.94) = 6 ms. If the last paint was 2 ms
    // ago, the timer is set for 4 ms. With no paint yet, the frame is flushed at once.
    if (since >= interval) {
        paint_pending();
    } else {
        pace_timer_.start(static_cast<int>(interval - since));
    }
}

void HostWindow::paint_pending() {
    if (pending_whole_) {
        // update only schedules a paint event; the area is cleared here because it has been handed
        // to Qt.
        update();
    } else if (!pending_.isEmpty()) {
        update(pending_);
    }
    pending_whole_ = false;
    pending_ = QRegion();
}

void HostWindow::follow_next_frame() {
    if (const std::optional<double> later = client_.next_frame_in()) {
        // Seconds are turned into milliseconds, rounded up and at least 1, so 0.0004 s waits 1 ms.
        // Starting the timer again replaces the earlier deadline.
        later_timer_.start(std::max(1, static_cast<int>(std::ceil(*later * 1000))));
    } else {
        later_timer_.stop();
    }
}

void HostWindow::client_changed() {
    follow_fullscreen();
    follow_pointer_look();
    if (client_.needs_redraw() || client_.wants_frames()) {
        note_redraw_area();
        request_frame();
    }
    follow_next_frame();
    queue_access_refresh();
}

// Accessibility reads the tree again once this event is done, never while a screen reader's
// call that caused the change is still on the stack.
void HostWindow::queue_access_refresh() {
    if (QAccessible::isActive() && !refresh_queued_) {
        // The flag folds several changes during one event into a single queued refresh.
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

void HostWindow::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        // Only the asked-for area reaches the screen; the rest of the window keeps its pixels.
        const QRegion& area = event->region();
        // A clip is set only when the requested region leaves part of the window out.
        if (!QRegion(0, 0, width(), height()).subtracted(area).isEmpty()) painter.setClipRegion(area);
        render_frame(painter, client_, width(), height(), scale());
    }
    // Frame pacing is measured from the end of this paint.
    since_paint_.start();
    ++frames_;
    follow_pointer_look();
    // A client that still animates or has more damage gets its next frame booked from here.
    if (client_.wants_frames() || client_.needs_redraw()) {
        note_redraw_area();
        request_frame();
    }
    follow_next_frame();
    // Drawing lays out what the tree's bounds come from.
    queue_access_refresh();
}

void HostWindow::resizeEvent(QResizeEvent*) {
    lay_out();
    // A resize bypasses pacing and asks for a whole repaint at once, after the new layout.
    pending_whole_ = true;
    paint_pending();
}

void HostWindow::deliver(const InputEvent& event, QEvent* source) {
    client_.input(event, scale());
    // Every converted event is accepted, so Qt does not pass it on further.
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
        // Leaving the window reaches the client as a pointer-leave event.
        case QEvent::Leave: deliver(PointerLeaveEvent{}, event); return true;
        case QEvent::InputMethod:
            if (auto commit = text_commit_from_qt(*static_cast<QInputMethodEvent*>(event))) deliver(*commit, event);
            return true;
        case QEvent::InputMethodQuery: {
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            // Answering that input methods are enabled makes composed text arrive as InputMethod
            // events, which become text commits.
            query->setValue(Qt::ImEnabled, true);
            query->accept();
            return true;
        }
        default: return QRasterWindow::event(event);
    }
}

}  // namespace host
