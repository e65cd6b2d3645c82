#pragma once
// A desktop window hosting one WindowClient. It paints only when the client asks for it
// (needs_redraw once, wants_frames continuously, next_frame_in once later), at most once per
// refresh of its screen, so an idle window uses no CPU. UI thread only.
#include <QElapsedTimer>
#include <QRasterWindow>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "host/ui/qt/access_bridge.h"
#include "host/ui/qt/qt_clipboard.h"
#include "host/ui/window_client.h"

namespace host {

class HostWindow final : public QRasterWindow {
public:
    explicit HostWindow(WindowClient& client);
    ~HostWindow() override;

    // Frames painted so far.
    std::uint64_t frames_drawn() const { return frames_; }
    AccessBridge& accessibility() { return *access_; }
    double scale() const { return devicePixelRatio(); }
    // Asks for a frame when the client wants one; call after changing the client from outside
    // the window's own events (a control command, a timer of the drive loop).
    void client_changed();
    // Qt asks the window for its accessible root to list it under the application.
    QAccessibleInterface* accessibleRoot() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void deliver(const InputEvent& event, QEvent* source);
    void lay_out();
    void follow_fullscreen();
    void follow_pointer_look();
    // Adds what the client says changed to the next paint.
    void note_redraw_area();
    // The next paint at the next refresh: at once when the last one is a refresh interval old.
    void request_frame();
    void paint_pending();
    void follow_next_frame();
    void queue_access_refresh();

    WindowClient& client_;
    std::unique_ptr<AccessBridge> access_;
    std::uint64_t frames_ = 0;
    bool refresh_queued_ = false;
    QElapsedTimer since_paint_;
    // What the next paint covers, in logical pixels, unless it covers everything.
    QRegion pending_;
    bool pending_whole_ = false;
    QTimer pace_timer_;
    QTimer later_timer_;
    // Where the window was before it covered the screen; set while it does.
    std::optional<QRect> normal_geometry_;
    bool pointer_hidden_ = false;
};

}  // namespace host
