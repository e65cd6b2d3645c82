// The Qt side in-process on the offscreen platform: accessibility bridge, event conversion,
// painting and PNG output.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QFontInfo>
#include <QImage>

#include <QClipboard>

#include "host/tests/ui/qt_app.h"
#include "host/tests/ui/test_client.h"
#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/host_window.h"
#include "host/ui/qt/qt_clipboard.h"
#include "host/ui/qt/qt_events.h"
#include "host/ui/qt/qt_text_renderer.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

using testing::DrawingClient;
using testing::TestClient;

// Each test needs the shared application on the offscreen platform, which needs no display.
class QtOffscreen : public ::testing::Test {
protected:
    void SetUp() override { testing::qt_app("offscreen"); }
};

// Linear search over direct children by accessible name. Returns the first match, or null when
// none matches.
QAccessibleInterface* child_named(QAccessibleInterface* parent, const QString& name) {
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(QAccessible::Name) == name) return parent->child(i);
    return nullptr;
}

TEST_F(QtOffscreen, AccessibilityBridgeServesTheTree) {
    TestClient client;
    // The window is the top interface, and the client's root node is its only child.
    HostWindow window(client);
    window.setTitle("Remote");

    QAccessibleInterface* win = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(win->role(), QAccessible::Window);
    EXPECT_EQ(win->text(QAccessible::Name), "Remote");
    ASSERT_EQ(win->childCount(), 1);
    QAccessibleInterface* root = win->child(0);
    EXPECT_EQ(root->text(QAccessible::Name), "Test application");
    EXPECT_EQ(root->role(), QAccessible::Grouping);
    EXPECT_EQ(root->parent(), win);
    // The root's four children are the press button, the host field, the protocol tabs and the
    // saved-connections list, in the index order used below.
    ASSERT_EQ(root->childCount(), 4);

    QAccessibleInterface* press = root->child(0);
    EXPECT_EQ(press->text(QAccessible::Name), "Press");
    EXPECT_EQ(press->text(QAccessible::Description), "Counts presses");
    EXPECT_EQ(press->role(), QAccessible::Button);
    EXPECT_EQ(press->parent(), root);
    EXPECT_EQ(root->indexOfChild(press), 0);

    QAccessibleInterface* field = child_named(root, "Host name or IP address");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Value), "example.org");
    EXPECT_TRUE(field->state().editable);
    EXPECT_TRUE(field->state().focusable);
    // Editable and focusable, but not focused until a focus action arrives.
    EXPECT_FALSE(field->state().focused);

    QAccessibleInterface* kinds = child_named(root, "Protocol");
    ASSERT_NE(kinds, nullptr);
    // A tab list maps to PageTabList with PageTab children; the first tab starts selected.
    EXPECT_EQ(kinds->role(), QAccessible::PageTabList);
    ASSERT_EQ(kinds->childCount(), 3);
    EXPECT_EQ(kinds->child(0)->role(), QAccessible::PageTab);
    EXPECT_TRUE(kinds->child(0)->state().selected);
    EXPECT_FALSE(kinds->child(1)->state().selected);

    QAccessibleInterface* row = child_named(root, "Saved connections")->child(0);
    EXPECT_EQ(row->role(), QAccessible::ListItem);
    EXPECT_EQ(row->text(QAccessible::Description), "SSH, online");
    EXPECT_TRUE(row->state().selectable);
    EXPECT_TRUE(row->state().selected);
    // UserText exposes the node id, the same string the client receives when the row is acted on.
    EXPECT_EQ(row->text(QAccessible::UserText), "test.row:1");
}

TEST_F(QtOffscreen, AccessibilityActionsReachTheApplication) {
    TestClient client;
    HostWindow window(client);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window)->child(0);

    QAccessibleActionInterface* press = root->child(0)->actionInterface();
    ASSERT_NE(press, nullptr);
    // A button offers exactly the press action.
    EXPECT_EQ(press->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    // The press reaches the client twice over: through its own handler (presses) and as a recorded
    // control call with id and action.
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(client.presses, 1);
    ASSERT_EQ(client.controls.size(), 1u);
    EXPECT_EQ(client.controls[0].id, "test.press");
    EXPECT_EQ(client.controls[0].action, AccessAction::Press);

    // An action the node does not offer never reaches the application.
    press->doAction(QAccessibleActionInterface::toggleAction());
    // invoke returns false for an action the node lacks and for an id not in the tree. Neither is
    // recorded, so the count stays at 1.
    EXPECT_FALSE(window.accessibility().invoke("test.press", AccessAction::Toggle, std::nullopt));
    EXPECT_FALSE(window.accessibility().invoke("test.nothing", AccessAction::Press, std::nullopt));
    EXPECT_EQ(client.controls.size(), 1u);

    // Setting the text, whole or through an edit of part of it.
    QAccessibleInterface* field = root->child(1);
    // Setting Value sends the whole new text to the client. The interface reports it only after
    // refresh re-reads the tree.
    field->setText(QAccessible::Value, "10.0.0.7");
    EXPECT_EQ(client.field.text(), "10.0.0.7");
    window.accessibility().refresh();
    EXPECT_EQ(field->text(QAccessible::Value), "10.0.0.7");
    // Replacing characters 0 to 2 ("10") with "192" gives 192.0.0.7. The client receives a SetText
    // carrying the full resulting text, not the edit.
    field->editableTextInterface()->replaceText(0, 2, "192");
    EXPECT_EQ(client.field.text(), "192.0.0.7");
    EXPECT_EQ(client.controls.back().action, AccessAction::SetText);
    EXPECT_EQ(client.controls.back().text, "192.0.0.7");

    // The focus action is sent to the client, and the state shows it after refresh.
    field->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    window.accessibility().refresh();
    EXPECT_TRUE(field->state().focused);

    // Toggling the second tab selects it and clears the first, so one tab is selected at a time.
    QAccessibleInterface* vnc = root->child(2)->child(1);
    vnc->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    window.accessibility().refresh();
    EXPECT_TRUE(vnc->state().selected);
    EXPECT_FALSE(root->child(2)->child(0)->state().selected);

    QAccessibleInterface* row = root->child(3)->child(0);
    // Selection is offered under the action name "select" and arrives as AccessAction::Select.
    EXPECT_TRUE(row->actionInterface()->actionNames().contains("select"));
    row->actionInterface()->doAction("select");
    EXPECT_EQ(client.controls.back().id, "test.row:1");
    EXPECT_EQ(client.controls.back().action, AccessAction::Select);
}

TEST_F(QtOffscreen, RemovedNodesLoseTheirInterfaces) {
    TestClient client;
    HostWindow window(client);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window)->child(0);
    ASSERT_NE(window.accessibility().interface_for("test.row:1"), nullptr);
    // The unique id is taken now so Qt's registry can be queried after the row is gone.
    const QAccessible::Id row_id = QAccessible::uniqueId(window.accessibility().interface_for("test.row:1"));

    // Without the row the root has one child fewer. The row's interface leaves both the bridge and
    // Qt's id table, while surviving nodes keep theirs.
    client.show_row = false;
    window.accessibility().refresh();
    EXPECT_EQ(root->childCount(), 3);
    EXPECT_EQ(window.accessibility().interface_for("test.row:1"), nullptr);
    EXPECT_EQ(QAccessible::accessibleInterface(row_id), nullptr);
    EXPECT_EQ(window.accessibility().interface_for("test.field"), root->child(1));  // kept
}

// Builds a key event with no native virtual key or native modifiers, so the scan code is the only
// native detail conversion sees.
QKeyEvent qt_key(QEvent::Type type, int key, Qt::KeyboardModifiers mods, quint32 scan, const QString& text) {
    return QKeyEvent(type, key, mods, scan, 0, 0, text);
}

TEST_F(QtOffscreen, KeyEventsCarryW3CValuesAndPhysicalCodes) {
    // Each row gives the Qt key, modifiers, native scan code and text, then the expected kind, key
    // value, inserted text and physical code. Control characters in Qt's text give no text while
    // the key still names the letter, in the case Shift gives it. Named keys never insert text. A
    // scan code of 0 gives Unidentified. Keypad Enter is told apart only by its code, and Backtab
    // reports as Tab.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        quint32 scan;
        QString text;
        KeyKind kind;
        std::string want_key;
        std::string want_text;
        std::string want_code;
    } cases[] = {
        {Qt::Key_A, Qt::NoModifier, 38, "a", KeyKind::Character, "a", "a", "KeyA"},
        {Qt::Key_B, Qt::ShiftModifier, 56, "B", KeyKind::Character, "B", "B", "KeyB"},
        {Qt::Key_A, Qt::ControlModifier, 38, "\x01", KeyKind::Character, "a", "", "KeyA"},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 38, "\x01", KeyKind::Character, "A", "", "KeyA"},
        {Qt::Key_1, Qt::ControlModifier, 10, "1", KeyKind::Character, "1", "1", "Digit1"},
        {Qt::Key_Slash, Qt::NoModifier, 61, "/", KeyKind::Character, "/", "/", "Slash"},
        {Qt::Key_Space, Qt::NoModifier, 65, " ", KeyKind::Character, " ", " ", "Space"},
        {Qt::Key_Eacute, Qt::NoModifier, 0, "\u00e9", KeyKind::Character, "\xC3\xA9", "\xC3\xA9", "Unidentified"},
        {Qt::Key_Return, Qt::NoModifier, 36, "\r", KeyKind::Named, "Enter", "", "Enter"},
        {Qt::Key_Enter, Qt::KeypadModifier, 104, "\r", KeyKind::Named, "Enter", "", "NumpadEnter"},
        {Qt::Key_Backspace, Qt::NoModifier, 22, "\b", KeyKind::Named, "Backspace", "", "Backspace"},
        {Qt::Key_Left, Qt::NoModifier, 113, "", KeyKind::Named, "ArrowLeft", "", "ArrowLeft"},
        {Qt::Key_Escape, Qt::NoModifier, 9, "\x1b", KeyKind::Named, "Escape", "", "Escape"},
        {Qt::Key_F5, Qt::NoModifier, 71, "", KeyKind::Named, "F5", "", "F5"},
        {Qt::Key_Super_L, Qt::NoModifier, 133, "", KeyKind::Named, "Meta", "", "MetaLeft"},
        {Qt::Key_Backtab, Qt::ShiftModifier, 23, "", KeyKind::Named, "Tab", "", "Tab"},
    };
    for (const auto& c : cases) {
        const KeyEvent k = key_event_from_qt(qt_key(QEvent::KeyPress, c.key, c.mods, c.scan, c.text));
        EXPECT_EQ(k.kind, c.kind) << c.want_key;
        EXPECT_EQ(k.key, c.want_key);
        EXPECT_EQ(k.text, c.want_text) << c.want_key;
        EXPECT_EQ(k.code, c.want_code) << c.want_key;
        EXPECT_TRUE(k.pressed);
    }
    // Releases convert too, with pressed false. Ctrl and Meta are both reported, and the key stays
    // lower-case w.
    const KeyEvent release =
        key_event_from_qt(qt_key(QEvent::KeyRelease, Qt::Key_W, Qt::ControlModifier | Qt::MetaModifier, 25, ""));
    EXPECT_FALSE(release.pressed);
    EXPECT_EQ(release.key, "w");
    EXPECT_EQ(release.modifiers, (Modifiers{.ctrl = true, .meta = true}));
}

TEST_F(QtOffscreen, PointerAndWheelEventsInLogicalPixels) {
    // Positions pass through unchanged as logical pixels, and the right button maps to Secondary.
    const QMouseEvent press(QEvent::MouseButtonPress, QPointF(12.5, 30), QPointF(12.5, 30), Qt::RightButton,
                            Qt::RightButton, Qt::ShiftModifier);
    const auto converted = pointer_event_from_qt(press);
    ASSERT_TRUE(converted.has_value());
    const auto& button = std::get<PointerButtonEvent>(*converted);
    EXPECT_EQ(button.position, (Point{12.5, 30}));
    EXPECT_EQ(button.button, MouseButton::Secondary);
    EXPECT_TRUE(button.pressed);
    EXPECT_TRUE(button.modifiers.shift);

    // A double-click event converts to no pointer event at all.
    const QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
    EXPECT_FALSE(pointer_event_from_qt(dbl).has_value());

    // With no pixel delta, an angle delta of -240 becomes -2 lines, 120 units per line.
    const QWheelEvent notch(QPointF(5, 6), QPointF(5, 6), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                            Qt::NoScrollPhase, false);
    const WheelEvent w = wheel_event_from_qt(notch);
    EXPECT_FALSE(w.has_pixel_delta);
    EXPECT_DOUBLE_EQ(w.line_dy, -2.0);
    // With a pixel delta present, has_pixel_delta is set and pixel_dy takes that delta, 37, as
    // given.
    const QWheelEvent precise(QPointF(5, 6), QPointF(5, 6), QPoint(0, 37), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::ScrollUpdate, false);
    EXPECT_TRUE(wheel_event_from_qt(precise).has_pixel_delta);
    EXPECT_DOUBLE_EQ(wheel_event_from_qt(precise).pixel_dy, 37);
}

// Drops the alpha byte so comparisons look at colour alone.
QRgb at(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}
// Applies the same masking to an expected colour.
QRgb opaque(int r, int g, int b) {
    return qRgb(r, g, b) & 0xFFFFFF;
}

TEST_F(QtOffscreen, PaintsClipsLayersAndSharedImages) {
    auto rgba = std::make_shared<PixelBuffer>();
    rgba->width = 2;
    rgba->height = 1;
    // Two pixels of 4 bytes in a 12-byte row: the last 4 bytes (the 9s) are padding and must never
    // show.
    rgba->stride = 12;  // padded rows
    rgba->own_bytes({255, 0, 0, 255, 0, 0, 255, 255, 9, 9, 9, 9});
    // A copy with another format and its own bytes, drawn one row below the first.
    auto bgrx = std::make_shared<PixelBuffer>(*rgba);
    bgrx->format = PixelFormat::Bgrx8888;
    bgrx->own_bytes({255, 0, 0, 255, 0, 255, 0, 255, 9, 9, 9, 9});

    DrawingClient client([&](Scene& scene, TextRenderer&) {
        // The green fill covers 0..40 but is clipped to the 10..20 square. The next layer blends
        // white at half opacity over the background.
        scene.push_layer({10, 10, 20, 20}, 1.0);
        scene.fill_rect({0, 0, 40, 40}, rgb(0, 200, 0));
        scene.pop_layer();
        scene.push_layer({30, 0, 40, 10}, 0.5);
        scene.fill_rect({30, 0, 40, 10}, rgb(255, 255, 255));
        scene.pop_layer();
        scene.draw_image(rgba, {50, 0, 52, 1});
        scene.draw_image(bgrx, {50, 1, 52, 2});
        scene.pop_layer();  // unbalanced: ignored
    });
    const QImage image = render_to_image(client, 64, 48);
    const Color bg = window_background();
    EXPECT_EQ(at(image, 15, 15), opaque(0, 200, 0));
    EXPECT_EQ(at(image, 5, 5), opaque(bg.r, bg.g, bg.b));  // clipped away
    EXPECT_EQ(at(image, 25, 25), opaque(bg.r, bg.g, bg.b));
    // Half opacity puts red halfway between white and the background; the tolerance of 2 allows
    // for rounding in the blend.
    EXPECT_NEAR(qRed(at(image, 35, 5)), (255 + bg.r) / 2, 2);  // half opacity
    EXPECT_EQ(at(image, 50, 0), opaque(255, 0, 0));
    EXPECT_EQ(at(image, 51, 0), opaque(0, 0, 255));
    EXPECT_EQ(at(image, 50, 1), opaque(0, 0, 255));  // B, G, R byte order
    EXPECT_EQ(at(image, 51, 1), opaque(0, 255, 0));
}

TEST_F(QtOffscreen, TextUsesTheNamedFacesAndStartsAtTheTopOfItsLineBox) {
    EXPECT_EQ(QFontInfo(qt_font(FontFace::Mono, 14, kWeightRegular).font).family(), "DejaVu Sans Mono")
        << "install fonts-dejavu-core";
    EXPECT_EQ(QFontInfo(qt_font(FontFace::Sans, 14, kWeightRegular).font).family(), "DejaVu Sans");
    QtTextRenderer text;
    const TextMetrics mono = text.measure("MMMMMMMMMM", 14, kWeightRegular, FontFace::Mono);
    EXPECT_NEAR(mono.width / 10, 8.4, 0.2);
    EXPECT_GT(text.measure("Save", 14, kWeightBold).width, text.measure("Save", 14).width);

    DrawingClient client([](Scene& scene, TextRenderer& t) {
        // The translate puts the top of the line box at y 20. The scan below finds the first and
        // last rows with any red above 128 to locate the glyphs.
        t.draw_text(scene, "HH", rgb(255, 255, 255), Transform::translate(10, 20), 20);
    });
    const QImage image = render_to_image(client, 80, 60);
    const TextMetrics m = text.measure("HH", 20);
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 128) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    EXPECT_GE(top, 20);                           // nothing above the line box
    EXPECT_LE(top, 20 + m.ascent * 0.4);          // capitals start near its top
    EXPECT_NEAR(bottom + 1, 20 + m.ascent, 1.5);  // and sit on the baseline
}

TEST_F(QtOffscreen, TextInputCopiesAndPastesThroughTheSystemClipboard) {
    QtClipboard clipboard;
    TextInput input;
    input.set_text("user@host");
    input.set_focused(true);
    input.select_all();
    KeyEvent copy;
    copy.key = "c";
    copy.modifiers.ctrl = true;
    // Ctrl+C with everything selected puts the whole text on the system clipboard through
    // QtClipboard.
    ASSERT_TRUE(input.handle_key(copy, clipboard));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "user@host");

    // The paste replaces the still-selected text, and the trailing newline arrives as a space.
    QGuiApplication::clipboard()->setText("10.1.2.3\n");
    KeyEvent paste = copy;
    paste.key = "v";
    input.handle_key(paste, clipboard);
    EXPECT_EQ(input.text(), "10.1.2.3 ");
}

TEST_F(QtOffscreen, ClipboardTellsOfChangesAndKeepsTheSelectionApart) {
    QtClipboard clipboard;
    std::vector<ClipboardMode> changes;
    // on_change reports each change with its mode, including changes made straight through
    // QClipboard rather than QtClipboard.
    clipboard.on_change([&](ClipboardMode mode) { changes.push_back(mode); });
    QGuiApplication::clipboard()->setText("from another program");
    EXPECT_EQ(clipboard.text(), "from another program");
    // Setting the selection leaves the clipboard text alone, and the two changes are reported in
    // order.
    clipboard.set_text("selected words", ClipboardMode::Selection);
    EXPECT_EQ(clipboard.text(ClipboardMode::Selection), "selected words");
    EXPECT_EQ(clipboard.text(), "from another program");
    EXPECT_EQ(changes, (std::vector<ClipboardMode>{ClipboardMode::Clipboard, ClipboardMode::Selection}));
}

TEST_F(QtOffscreen, WritesPngsAndReportsFailure) {
    TestClient client;
    const QImage image = render_to_image(client, 320, 200);
    // A fresh temporary directory: the second write targets a subdirectory that does not exist, so
    // it fails.
    const std::string dir = testsupport::make_temp_dir("png");
    ASSERT_TRUE(write_png(image, dir + "/frame.png").ok());
    QImage back(QString::fromStdString(dir + "/frame.png"));
    // The loaded PNG is converted to RGB32 before comparing, because it may load in another
    // format; the pixels must match.
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
    const auto failed = write_png(image, dir + "/missing/frame.png");
    ASSERT_FALSE(failed.ok());
    // The error names the path that could not be written.
    EXPECT_EQ(failed.error(), "screenshot: could not write a PNG to " + dir + "/missing/frame.png");
}

}  // namespace
}  // namespace host
